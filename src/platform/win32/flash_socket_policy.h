// What the socket bridge (flash_sockets.h) asks the network before a movie's
// connection: the target's name resolved once, where its address lies, and
// the host's socket policy, asked as Flash Player asked it (the master on
// port 843 first, then the target port, each with "<policy-file-request/>"
// and a zero byte, each within its own time) and judged by the rules of
// platform/flash/policy.h. Answers are remembered per address
// (socketrules::PolicyAnswers, bounded): a policy granted by one address
// never speaks for another the same name may resolve to later, and a
// question that found no policy is asked again after a while, in case the
// server was down.
//
// Everything here blocks the calling thread (one of the bridge's own, never
// the window thread); every wait is cut into short slices between which the
// caller's `stop` is asked, so that a connection ends soon after its page or
// the program does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/flash/policy.h"
#include "platform/flash/reach.h"
#include "platform/flash/socket_rules.h"

namespace wgs::win32::flashsockets {

// True when the waiting should end (the connection, its page or the bridge
// is gone).
using Stop = std::function<bool()>;

// One address of a name, as resolved: what is checked is what is connected.
struct Address {
    int family = 0;                   // AF_INET or AF_INET6
    flashreach::AddressBytes bytes;   // 4 or 16
    unsigned char sockaddr[28] = {};  // the system's form, port 0
    int sockaddrLength = 0;
};

// The one address of a name's lookup that is checked and, if allowed,
// connected to; IPv4 first where the name has both (the servers of Flash's
// time listen there, and often there only). Nothing when it does not
// resolve. Needs Winsock started.
std::optional<Address> resolveOnce(const std::string& host);

using socketrules::isSocketHostName;

// A connected socket (as an integer, the system's SOCKET) to `port` of
// `address`, made within `timeoutMs`; -1 where it cannot be made in time or
// `stop` says so. `timedOut` tells the two failures apart.
std::intptr_t connectWithin(const Address& address, int port, int timeoutMs, const Stop& stop,
                            bool& timedOut);

// The socket policy `port` of `address` answers with: whatever it sent up to
// its zero byte or the end of the connection, at most kMaxPolicyBytes, within
// `timeoutMs`; nothing when it does not answer in time or the bytes are no
// policy.
std::optional<flashpolicy::PolicyFile> fetchSocketPolicy(const Address& address, int port, int timeoutMs,
                                                         const Stop& stop);

class SocketPolicies {
public:
    SocketPolicies(int policyTimeoutMs, int masterPort, int noPolicyMemoryMs);
    // Whether a movie from `movieHost` may connect to `port` of `address`.
    // Questions are asked outside the lock: two threads may ask the same at
    // once, and the later answer is kept.
    bool granted(const Address& address, const std::string& movieHost, int port, const Stop& stop);

    SocketPolicies(const SocketPolicies&) = delete;
    SocketPolicies& operator=(const SocketPolicies&) = delete;

private:
    int policyTimeoutMs_;
    int masterPort_;
    // The storage of an SRWLOCK (one pointer, zero when free), kept here so
    // that this header needs no system header: the sockets' header must come
    // before the window system's in every file that uses them.
    void* lock_ = nullptr;
    // by address bytes and policy port
    socketrules::PolicyAnswers answers_;
};

}  // namespace wgs::win32::flashsockets
