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
// reach no more than a Flash movie from the page's host could. What a request
// gets, and in which order, is decided by the Flash core both programs share
// (platform/flash/bridge_views.h for the request, socket_admission.h for its
// WebSocket); this bridge listens, resolves, asks policy ports, connects and
// carries bytes as the core says, on GIO and libsoup.
//
// The WebSocket opens at once; the bridge sends the text "connected" when the
// TCP connection is up and closes the WebSocket with a code of 4000 and above
// when it is refused. Data travels as binary messages.
//
// A movie's wish for a pair nobody listed (platform/flash/socket_pairs.h)
// comes the same way, as a WebSocket to "<view address>?want&host=H&port=P":
// the bridge decides the pair exactly as it would a connection, without
// connecting to the port, closes that WebSocket with 1000 where it is granted
// (and hands the pair to the view) or with the code a connection would have
// got where it is not.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/flash/bridge_views.h"
#include "platform/flash/socket_admission.h"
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

    // One WebSocket and its TCP connection; the bridge holds each while it
    // counts for its view.
    struct Relay;
    std::shared_ptr<Relay> find(Relay* relay) const;
    void forget(Relay* relay);
    // Does what the relay's admission says next.
    void act(const std::shared_ptr<Relay>& relay, SocketAdmission::Do next);

private:
    explicit SocketBridge(const BridgeOptions& options, std::string secret);
    static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                          gpointer self);
    static void onWebSocket(SoupServer*, SoupServerMessage* message, const char* path,
                            SoupWebsocketConnection* connection, gpointer self);
    void resolve(const std::shared_ptr<Relay>& relay);
    void askPolicy(const std::shared_ptr<Relay>& relay);
    void connect(const std::shared_ptr<Relay>& relay);

    BridgeOptions options_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::string secret_;
    // What hosts answered to policy questions, for the bridge's run.
    socketrules::PolicyAnswers answers_;
    BridgeViews<Relay> views_;
};

}  // namespace wgs::flash
