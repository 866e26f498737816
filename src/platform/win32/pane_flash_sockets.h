// The sockets the movies of one WebView2 pane may open, and how a movie's
// first connection to a new host and port comes to work, as in the Linux
// program (src/platform/gtk/flash/view_sockets.h says why it takes a reload):
// the emulator lists proxies only for the pairs in the frame script; a pair
// not listed fails in the movie, the frame script tells the bridge
// (flash_sockets.h), which decides the pair as it would a connection, and a
// granted pair is listed here (the frame script taken back and added again
// with it) and the page loaded again, once per pair. A refused pair is never
// listed and costs no reload.
//
// Granted pairs are remembered per game (the origin of the pane's page) in
// "flash-sockets" in the user data folder beside the exe, one line
// "origin host port" each, at most 4096, so that a game's next start lists
// them from its first load. Listing a pair only lets the emulator try the
// bridge: every connection is decided again there.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/flash_sockets.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_flash.h"

namespace wgs::win32 {

class PaneFlashSockets {
public:
    // A view of `bridge` (which outlives this); when a pair is granted,
    // `message` is posted to `window`, whose procedure then calls granted().
    PaneFlashSockets(FlashSocketBridge* bridge, HWND window, UINT message);
    // The view's connections end.
    ~PaneFlashSockets();

    std::string bridgeUrl() const;
    // The view's connections on the bridge, those being decided included.
    int connections() const { return bridge_->connections(number_); }
    // The granted pairs, "host port;host port".
    std::string pairs() const;

    // The pane's view (null while it has none) and its frame script, as
    // enableFlash made it.
    void attach(webview2::ICoreWebView2* view, const FlashScript& script);
    void detach();
    // A top-level navigation to `address` starts: the connections of the
    // page being left end, and the pairs remembered for the game of
    // `address` are listed.
    // True when the frame script is being added again for them
    // (pending() until the runtime has it).
    bool pageComing(const std::wstring& address);
    bool pending() const { return pending_; }
    // The bridge posted: its granted pairs are listed.
    void granted();
    // Lists granted pairs: the frame script is added again with them and the
    // page is reloaded once for each new one.
    void list(const std::vector<GrantedSocket>& granted);
    // The frame script is added again with another renderer (the pane's
    // choice, webview2_flash.h), the page reloaded once it is in where `reload`.
    void useRenderer(const std::string& renderer, bool reload);

    static constexpr std::size_t kMaxPairs = socketrules::kMaxPairsPerView;

    PaneFlashSockets(const PaneFlashSockets&) = delete;
    PaneFlashSockets& operator=(const PaneFlashSockets&) = delete;

private:
    void relist(bool reload);

    FlashSocketBridge* bridge_;
    int number_;
    webview2::ICoreWebView2* view_ = nullptr;
    FlashScript script_;
    std::string origin_;  // of the pane's page, whose remembered pairs are listed
    struct Pair {
        bool reloaded = false;  // the one reload this pair may cause has happened
    };
    std::map<std::pair<std::string, int>, Pair> pairs_;
    bool pending_ = false;      // a new script is on its way to the runtime
    bool again_ = false;        // and the list changed again meanwhile
    bool reloadAgain_ = false;  // with a pair that causes a reload
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The origin ("scheme://host[:port]", lower case) of an http or https
// address; empty for any other.
std::string pageOriginOf(const std::wstring& address);

}  // namespace wgs::win32
