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
// first connection to a pair nobody listed fails, as a refused host would,
// and the frame script turns the warning into a wish: a WebSocket to the
// view's address on the bridge with "?want", whose Origin the engine writes.
// The bridge decides that pair as it would a connection (policy and reach)
// and hands a granted one here; it is listed for the view's pages, and the
// page is loaded again, once per pair. Pairs are listed only once granted: a
// refused one keeps failing at once, as a refused connection did in Flash
// Player, and costs no reload.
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

    // A load starts: the connections and wishes of the page being left end.
    // A load commits: those the page being left made meanwhile end too. A
    // load finishes (or fails before it commits): the page on show is the
    // view's again.
    void loadStarted();
    void loadCommitted();
    void loadFinished();

    ViewSockets(const ViewSockets&) = delete;
    ViewSockets& operator=(const ViewSockets&) = delete;

    static constexpr std::size_t kMaxPairs = socketrules::kMaxPairsPerView;

private:
    struct Pair {
        bool reloaded = false;  // the one automatic reload this pair may cause has happened
    };
    // The bridge granted a wish of the view's page.
    void granted(const std::string& host, int port);
    void reloadFor(Pair& pair);
    void listRemembered();

    SocketBridge* bridge_;
    WebKitWebView* view_;
    std::function<void()> changed_;
    int number_ = 0;      // on the bridge
    std::string origin_;  // of the view's page, whose remembered pairs are listed
    // Between a load's start and its commit a grant is the page being
    // left's: it neither reloads the coming page nor is remembered for it.
    bool leaving_ = false;
    std::map<std::pair<std::string, int>, Pair> pairs_;  // granted, at most kMaxPairs
};

}  // namespace wgs::flash
