// The movies' TCP sockets. The emulator cannot open TCP itself: it opens a
// WebSocket to the proxy address its configuration lists for the exact host
// and port a movie asks for. This bridge is that proxy, inside the program: a
// WebSocket server on 127.0.0.1 only, under a path holding a secret made for
// the run, that connects each WebSocket to its host and port over real TCP
// and carries the bytes unchanged both ways.
//
// The page can read the proxy addresses from the emulator's configuration,
// so everything that arrives here is treated as the page's own doing and may
// reach no more than a Flash movie from the page's host could:
//   - the WebSocket's Origin (set by the engine, not by the page) must be one
//     of the page's frames that run the emulator, and its host is the
//     movie's domain for the policy check;
//   - the host's socket policy must grant that domain and the port
//     (socket_permission.h) before anything of the movie's is sent;
//   - the name is resolved once and the checked address is the one connected;
//   - loopback and private addresses are reached only from a page that came
//     from such an address itself;
//   - a page holds at most kMaxConnectionsPerPage connections, and they all
//     end with the page.
//
// The WebSocket opens at once; the bridge sends the text "connected" when the
// TCP connection is up and closes the WebSocket with a code of 4000 and above
// when it is refused. Data travels as binary messages.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/flash_socket_rules.h"
#include "platform/gtk/flash/socket_permission.h"

namespace wgs::flash {

using socketrules::BridgeCloseCode;
using socketrules::kCloseProtocol;
using socketrules::kCloseRefused;
using socketrules::kCloseTimedOut;
using socketrules::kCloseUnreachable;
using socketrules::kCloseUnresolved;
using socketrules::kMaxConnectionsPerPage;

struct BridgeOptions {
    int connectTimeoutMs = 20000;  // Flash Player's default for a socket
    int policyTimeoutMs = 3000;
    int masterPolicyPort = flashpolicy::kMasterPolicyPort;
    int noPolicyMemoryMs = 30000;  // how long a host without a policy is not asked again
};

class SocketBridge {
public:
    // Listening on 127.0.0.1 at a port of the system's choice; null when it
    // cannot listen.
    static std::unique_ptr<SocketBridge> start(const BridgeOptions& options = BridgeOptions());
    ~SocketBridge();

    // The proxy address the emulator of page `page` is given for host:port.
    std::string proxyUrl(int page, const std::string& host, int port) const;
    // The address every proxy address of `page` starts with (before its "?").
    std::string pageUrl(int page) const;
    int port() const { return port_; }

    // A frame of `page` with this origin runs the emulator: WebSockets from it
    // are accepted.
    void allowOrigin(int page, const std::string& origin);
    // The page is gone: its connections end and its origins are forgotten.
    void endPage(int page);
    // The page's connections end; its origins stay.
    void closeConnections(int page);
    int connections(int page) const;

    // Whether a movie of a page from `origin` may connect to host:port, as the
    // bridge would decide it for a WebSocket (resolving, reach and policy), without
    // connecting. Used to learn, before a reload, what a movie asked for.
    void checkReach(const std::string& origin, const std::string& host, int port,
                    std::function<void(bool granted)> decided);

    SocketBridge(const SocketBridge&) = delete;
    SocketBridge& operator=(const SocketBridge&) = delete;

    // One WebSocket and its TCP connection; the bridge holds each while it lives.
    struct Relay;
    std::shared_ptr<Relay> find(Relay* relay) const;
    void forget(Relay* relay);

private:
    explicit SocketBridge(const BridgeOptions& options);
    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                          gpointer self);
    static void onWebSocket(SoupServer*, SoupServerMessage* message, const char* path,
                            SoupWebsocketConnection* connection, gpointer self);
    void resolveAndCheck(const std::string& origin, const std::string& host, int port,
                         GCancellable* cancellable,
                         std::function<void(int closeCode, GInetAddress* address)> decided);

    BridgeOptions options_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::string secret_;
    std::shared_ptr<SocketPermissions> permissions_;
    std::map<int, std::set<std::string>> origins_;
    std::map<int, std::set<std::shared_ptr<Relay>>> relays_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using socketrules::isSocketHostName;

}  // namespace wgs::flash
