// The movies' TCP sockets. The emulator cannot open TCP itself: it opens a
// WebSocket to the proxy address its configuration lists for the exact host
// and port a movie asks for. This bridge is that proxy, inside the program: a
// WebSocket server on 127.0.0.1 only, under a path holding a secret made for
// the run, the view's number and a key made for the view, that connects each
// WebSocket to its host and port over real TCP and carries the bytes
// unchanged both ways.
//
// The page can read the proxy addresses from the emulator's configuration,
// so everything that arrives here is treated as the page's own doing and may
// reach no more than a Flash movie from the page's host could. Who asks is
// told by the engine, never by the page: the WebSocket's Origin, which the
// engine writes, must be of http or https, and any such origin is taken, its
// host being the movie's domain. The reach rule and the policy decide
// everything else:
//   - the name is resolved once and the checked address is the one connected;
//   - loopback and private addresses are reached only from a page that came
//     from such an address itself (platform/flash/reach.h);
//   - the host's socket policy must grant that domain and the port
//     (socket_permission.h) before anything of the movie's is sent;
//   - a view holds at most kMaxConnectionsPerPage connections and wishes
//     being decided, takes messages of at most socketrules::kMaxMessageBytes,
//     holds at most socketrules::kMaxHeldBytesPerConnection of a page's bytes
//     for a slow server, and everything of a page ends when the page goes.
//
// The WebSocket opens at once; the bridge sends the text "connected" when the
// TCP connection is up and closes the WebSocket with a code of 4000 and above
// when it is refused. Data travels as binary messages.
//
// A movie's wish for a pair nobody listed (view_sockets.h) comes the same
// way, as a WebSocket to "<view address>?want&host=H&port=P": the bridge
// decides the pair exactly as it would a connection, without connecting to
// the port, closes that WebSocket with 1000 where it is granted (and hands
// the pair to the view) or with a code of 4000 and above where it is not.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/flash/socket_rules.h"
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

    // A new view's number. `granted` is called, from the main loop, with
    // every pair a wish of the view's pages was granted.
    using Granted = std::function<void(const std::string& host, int port)>;
    int openView(Granted granted);
    // The view is gone: its connections and wishes end, and its address is
    // served no more.
    void endView(int view);
    // The view's page goes: its connections and wishes end.
    void closeConnections(int view);
    // The view's connections, wishes being decided included.
    int connections(int view) const;

    // The address every proxy address of `view` starts with (before its "?"),
    // and the proxy address the emulator of the view is given for host:port.
    std::string viewUrl(int view) const;
    std::string proxyUrl(int view, const std::string& host, int port) const;
    int port() const { return port_; }

    SocketBridge(const SocketBridge&) = delete;
    SocketBridge& operator=(const SocketBridge&) = delete;

    // One WebSocket and its TCP connection; the bridge holds each while it lives.
    struct Relay;
    std::shared_ptr<Relay> find(Relay* relay) const;
    void forget(Relay* relay);

private:
    struct View {
        std::string key;
        Granted granted;
        std::set<std::shared_ptr<Relay>> relays;
    };

    explicit SocketBridge(const BridgeOptions& options);
    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                          gpointer self);
    static void onWebSocket(SoupServer*, SoupServerMessage* message, const char* path,
                            SoupWebsocketConnection* connection, gpointer self);
    // The view a request's path names with its key, or -1.
    int viewOfPath(const std::string& path) const;
    void decided(const std::shared_ptr<Relay>& relay, int closeCode, GInetAddress* address);
    void resolveAndCheck(const std::string& movieHost, const std::string& host, int port,
                         GCancellable* cancellable,
                         std::function<void(int closeCode, GInetAddress* address)> decided);

    BridgeOptions options_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::string secret_;
    std::shared_ptr<SocketPermissions> permissions_;
    std::map<int, View> views_;
    int nextView_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using socketrules::isSocketHostName;

// The movie's domain for a request with this Origin: the host of an http or
// https origin, in lower case; empty for any other (none, "null", file,
// another scheme, or anything that is not an origin alone).
std::string movieHostOfOrigin(const std::string& origin);

}  // namespace wgs::flash
