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
// reach no more than a Flash movie from the page's host could. Who asks is
// told by the engine, never by the page: the WebSocket's Origin, which the
// engine writes, must be of http or https, and any such origin is taken, its
// host being the movie's domain for the reach rule (platform/flash/reach.h)
// and the policy; those two decide everything:
//   - the name is resolved once and the checked address is the one connected;
//   - the host's socket policy must grant that domain and the port
//     (flash_socket_policy.h) before anything of the movie's is sent;
//   - a view holds at most kMaxConnectionsPerView connections and wishes
//     being decided, messages of at most socketrules::kMaxMessageBytes, and
//     everything ends with its page, the view or the program.
//
// The WebSocket opens at once; the bridge sends the text "connected" when the
// TCP connection is up and closes the WebSocket with a code of 4000 and above
// when it is refused. Data travels as binary messages.
//
// A movie's first connection to a pair nobody listed fails in the emulator
// (view_sockets.h of the Linux program says why); the frame script then opens
// a WebSocket to "<view address>?want&host=H&port=P", and the bridge decides
// that pair as it would a connection (without connecting to the port), closes
// that WebSocket with 1000 (granted) or kCloseRefused, and hands a granted
// pair to the view (decided(), takeGranted(); at most kMaxPairsPerView wait
// there).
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

struct FlashSocketOptions {
    int connectTimeoutMs = 20000;  // Flash Player's default for a socket
    int policyTimeoutMs = 3000;
    int masterPolicyPort = 843;
    int noPolicyMemoryMs = 30000;  // how long a host without a policy is not asked again
};

// A pair a movie of the view asked for, granted.
struct GrantedSocket {
    std::string origin;  // the WebSocket's Origin: the frame that asked
    std::string host;
    int port = 0;
};

class FlashSocketBridge {
public:
    // Listening on 127.0.0.1 at a port of the system's choice; null when it
    // cannot listen or the system gives no random secret.
    static std::unique_ptr<FlashSocketBridge> start(const FlashSocketOptions& options = FlashSocketOptions());
    // Every connection ends; threads still finishing a blocking call end on
    // their own, holding nothing of this object.
    ~FlashSocketBridge();

    int port() const;
    // A view's number and its address on the bridge; `decided` is called on a
    // thread of the bridge when a pair the view wanted is granted (it should
    // post to the view's window, which then calls takeGranted()).
    int openView(std::function<void()> decided);
    std::string viewUrl(int view) const;
    // The view is gone: its connections end and its number is no longer served.
    void endView(int view);
    // The view's page is going: its connections end.
    void closeConnections(int view);
    int connections(int view) const;
    std::vector<GrantedSocket> takeGranted(int view);

    FlashSocketBridge(const FlashSocketBridge&) = delete;
    FlashSocketBridge& operator=(const FlashSocketBridge&) = delete;

    struct State;

private:
    FlashSocketBridge() = default;
    std::shared_ptr<State> state_;
};

}  // namespace wgs::win32
