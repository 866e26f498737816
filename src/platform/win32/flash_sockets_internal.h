// What the socket bridge's files share: flash_sockets.cpp (listening, the
// views) and flash_socket_session.cpp (one connection's handshake, decision
// and relay). Not for anyone else. It brings the sockets' header, which must
// come before the window system's: include it first.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "platform/flash/bridge_views.h"
#include "platform/flash/socket_rules.h"
#include "platform/win32/flash_socket_policy.h"
#include "platform/win32/flash_sockets.h"

namespace wgs::win32 {

// A lock held for a scope.
class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock_;
};

// One WebSocket and, once permitted, its TCP connection.
struct Connection {
    SOCKET tcp = INVALID_SOCKET;  // set and closed under the bridge's lock
    // Its page, view or the bridge went: its thread ends it at its next look.
    std::atomic<bool> ended{false};
};

struct FlashSocketBridge::State {
    State(const FlashSocketOptions& o, std::string secret)
        : options(o), answers(o.noPolicyMemoryMs), views(std::move(secret)) {}

    FlashSocketOptions options;
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Threads serving a connection: bounded, so that connections that never
    // finish their handshake cannot pile up threads.
    std::atomic<int> sessions{0};
    // Guards what follows; nothing that may block is done under it.
    SRWLOCK lock = SRWLOCK_INIT;
    // What hosts answered to policy questions, for the bridge's run.
    socketrules::PolicyAnswers answers;
    // A connection counts for its view until its thread has let go of it.
    flash::BridgeViews<Connection> views;
    bool winsock = false;

    ~State() {
        if (listener != INVALID_SOCKET) closesocket(listener);
        if (winsock) WSACleanup();
    }

    // Ends a connection from outside its thread: its thread sees it within a
    // slice, and a blocking send to the server is cut short.
    void end(const std::shared_ptr<Connection>& connection) {
        connection->ended = true;
        if (connection->tcp != INVALID_SOCKET) shutdown(connection->tcp, SD_BOTH);
    }
};

// Serves one accepted connection on the calling thread, then closes it.
void serveBridgeConnection(const std::shared_ptr<FlashSocketBridge::State>& state, SOCKET ws);

}  // namespace wgs::win32
