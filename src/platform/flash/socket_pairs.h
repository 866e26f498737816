// The host and port pairs the movies of one view may open sockets to, and
// how a movie's first connection to a new pair comes to work, decided once
// for both programs; each backend only installs the frame script, reloads
// the page, ends the view's connections on its bridge and appends to the
// file of remembered pairs when this says so.
//
// The emulator reads its list of proxies once, when a movie loads, and its
// connect matches host and port exactly against that copy: a pair nobody
// listed fails at once in the movie, and no script can change the copy
// later. So the frame script turns that failure into a wish to the bridge
// (bridge_views.h), which decides the pair as it would a connection and
// hands a granted one here: it is listed for the view's pages, the frame
// script installed again with it, and the page loaded again, once per pair.
// A refused pair is never listed and costs no reload, as a refused
// connection in Flash Player did.
//
// Granted pairs are remembered per game (the origin of the view's page) in a
// file of the program's (socketrules::RememberedPairs), so that a game's next
// start lists them from its first load and needs no reload. Listing a pair
// only lets the emulator try the bridge: every connection is decided again
// there.
//
// A page's connections and wishes end when the page goes: when the load of
// another document starts, and again when it commits, for those the page
// being left made meanwhile. A grant arriving between the two is that page's
// and is dropped: it must neither reload the coming page nor be remembered
// for its game.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/flash/socket_rules.h"

namespace wgs::flash {

// The origin of a page's address ("scheme://host[:port]", lower case) where
// it is an http or https page with no user's name in it; empty for any
// other. Remembered pairs are kept under it.
std::string pageOrigin(std::string_view address);

class SocketPairs {
public:
    static constexpr std::size_t kMaxPairs = socketrules::kMaxPairsPerView;

    // What the backend does after an event; several may be asked at once.
    struct Change {
        bool endConnections = false;  // the view's connections and wishes on the bridge end
        bool relist = false;          // the frame script is installed again with pairs()
        bool reload = false;          // and the page loaded again once the script is in
        std::string remember;         // a line to append to the file of remembered pairs
    };

    // `remembered`: the program's file as read at its start, shared by its
    // views, which outlives this.
    explicit SocketPairs(socketrules::RememberedPairs& remembered) : remembered_(remembered) {}

    // The game at `address` is coming to the view: the pairs remembered for
    // it are listed, before its first document, without a reload.
    Change gameComing(std::string_view address);
    // A top-level load of `address` starts, leaving the page on show.
    Change pageStarting(std::string_view address);
    // That load commits: the view shows its document.
    Change pageCommitted();
    // That load finished, or failed: the page on show is the view's again.
    void pageFinished() { leaving_ = false; }
    // The bridge granted a wish of the view's page.
    Change granted(const std::string& host, int port);

    // The listed pairs, "host port;host port", for the frame script.
    std::string pairs() const;
    bool leaving() const { return leaving_; }

private:
    struct Pair {
        bool reloaded = false;  // the one automatic reload this pair may cause has happened
    };
    socketrules::RememberedPairs& remembered_;
    std::string origin_;  // of the view's page, whose remembered pairs are listed
    bool leaving_ = false;
    std::map<std::pair<std::string, int>, Pair> pairs_;
};

}  // namespace wgs::flash
