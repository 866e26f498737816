// The movies' TCP sockets in the WebView2 pane, as the Linux program gives
// them (src/platform/gtk/flash/socket_bridge.h): the emulator cannot open TCP
// itself, it opens a WebSocket to the proxy address its configuration lists
// for the exact host and port a movie asks for. This bridge is that proxy,
// inside the program: a WebSocket server on 127.0.0.1 only, at a port of the
// system's choice, under a path holding a secret made for the run, the view's
// number and a key made for the view, that connects each WebSocket to its
// host and port over real TCP and carries the bytes unchanged both ways.
//
// The page can read the proxy addresses from the emulator's configuration, so
// everything that arrives here is treated as the page's own doing and may
// reach no more than a Flash movie from the page's host could. What a request
// gets, and in which order, is decided by the Flash core both programs share
// (platform/flash/bridge_views.h for the request, socket_admission.h for its
// WebSocket); this bridge listens, resolves, asks policy ports, connects and
// carries bytes as the core says, on Winsock.
//
// The WebSocket opens at once; the bridge sends the text "connected" when the
// TCP connection is up and closes the WebSocket with a code of 4000 and above
// when it is refused. Data travels as binary messages.
//
// A movie's first connection to a pair nobody listed fails in the emulator
// (platform/flash/socket_pairs.h says why); the frame script then opens a
// WebSocket to "<view address>?want&host=H&port=P", and the bridge decides
// that pair as it would a connection (without connecting to the port),
// closes that WebSocket with 1000 where it is granted, handing the pair to
// the view, or with the code a connection would have got.
//
// Every connection runs on a thread of its own with blocking sockets; no
// thread of the bridge touches a window or the runtime. Its threads end soon
// after their connection, view or bridge does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/flash/socket_admission.h"
#include "platform/flash/socket_rules.h"

namespace wgs::win32 {

inline constexpr int kMaxConnectionsPerView = socketrules::kMaxConnectionsPerPage;
using socketrules::BridgeCloseCode;
using socketrules::kCloseProtocol;
using socketrules::kCloseRefused;
using socketrules::kCloseTimedOut;
using socketrules::kCloseUnreachable;
using socketrules::kCloseUnresolved;
using socketrules::kMaxPairsPerView;

using FlashSocketOptions = flash::BridgeOptions;

class FlashSocketBridge {
public:
    // Listening on 127.0.0.1 at a port of the system's choice; null when it
    // cannot listen or the system gives no random secret.
    static std::unique_ptr<FlashSocketBridge> start(const FlashSocketOptions& options = FlashSocketOptions());
    // Every connection ends; threads still finishing a blocking call end on
    // their own, holding nothing of this object.
    ~FlashSocketBridge();

    int port() const;
    // A view's number and its address on the bridge; `granted` is called on
    // a thread of the bridge, holding no lock, with every pair a wish of the
    // view's page was granted while that page was on show.
    using Granted = std::function<void(const std::string& host, int port)>;
    int openView(Granted granted);
    std::string viewUrl(int view) const;
    // The view is gone: its connections end and its number is no longer served.
    void endView(int view);
    // The view's page is going: its connections end.
    void closeConnections(int view);
    int connections(int view) const;

    FlashSocketBridge(const FlashSocketBridge&) = delete;
    FlashSocketBridge& operator=(const FlashSocketBridge&) = delete;

    struct State;

private:
    FlashSocketBridge() = default;
    std::shared_ptr<State> state_;
};

}  // namespace wgs::win32
