// The sockets the movies of one web view may open, and how a movie's first
// connection to a new host and port comes to work.
//
// The emulator reads the list of proxies (socketProxy) once, when a movie
// loads, copying each entry into its WebAssembly side (ruffle.js: "for (const
// a of n.socketProxy) e.addSocketProxy(a.host, a.port, a.proxyUrl)"), and its
// connect matches host and port exactly against that copy; a pair it does not
// find fails at once with the warning "Missing WebSocket proxy for host H,
// port P" and no WebSocket is made. Nothing a script can change later reaches
// that copy, and no entry can stand for several hosts or ports. So a movie's
// first connection to a pair nobody listed fails, as a refused host would, and
// the frame script passes the warning on; the program then decides that pair
// as the bridge would (policy and reach), and where it is granted, lists it
// for the view's pages and loads the page again, once per pair. Pairs are
// listed only once granted: a refused one keeps failing at once, as a refused
// connection did in Flash Player, and costs no reload.
//
// Granted pairs are remembered per game (the origin of the view's page) in
// the program's data folder, so that a game's next start lists them from the
// first load and needs no reload. Listing a pair only lets the emulator try
// the bridge: every connection is decided again there.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/flash/socket_bridge.h"

namespace wgs::flash {

class ViewSockets {
public:
    // `changed` installs the view's frame script again (its list has grown).
    ViewSockets(SocketBridge* bridge, WebKitWebView* view, std::function<void()> changed);
    ~ViewSockets();

    // The marks of the frame script: the address of this view's pages on the
    // bridge (empty without a bridge), and the granted pairs as
    // "host port;host port".
    std::string bridgeUrl() const;
    std::string pairs() const;

    // Reports of the frame script (already known to be its own): a frame of
    // `origin` runs the emulator; a movie of such a frame asked for a pair
    // that is not listed.
    void frameRunsEmulator(const std::string& origin);
    void movieAsked(const std::string& origin, const std::string& host, int port,
                    std::function<void(const std::string& event)> notify);
    // A load starts: the connections of the page being left end, and its
    // frames' origins are forgotten. A load commits: connections the page
    // being left made meanwhile end too.
    void loadStarted();
    void loadCommitted();

    ViewSockets(const ViewSockets&) = delete;
    ViewSockets& operator=(const ViewSockets&) = delete;

    static constexpr std::size_t kMaxPairs = socketrules::kMaxPairsPerView;

private:
    struct Pair {
        bool granted = false;
        bool deciding = false;
        bool refused = false;   // on the page on show
        bool reloaded = false;  // the one automatic reload this pair may cause has happened
    };
    void reloadFor(Pair& pair);
    void listRemembered();

    SocketBridge* bridge_;
    WebKitWebView* view_;
    std::function<void()> changed_;
    int page_;
    std::string origin_;  // of the view's page, whose remembered pairs are listed
    std::map<std::pair<std::string, int>, Pair> pairs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wgs::flash
