// The sockets the movies of one WebView2 pane may open: the view's pairs as
// the Flash core keeps them (platform/flash/socket_pairs.h says how a movie's
// first connection to a new pair comes to work, and when a page's
// connections end), carried out on the runtime and the user data folder.
// A granted pair is listed by taking the frame script back and adding it
// again with the pair (the runtime confirms each with an id), and the page is
// reloaded once the runtime has the new script.
//
// Granted pairs are remembered per game in "flash-sockets" in the user data
// folder beside the exe (socketrules::RememberedPairs says what it holds).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/flash/socket_pairs.h"
#include "platform/win32/flash_sockets.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_flash.h"

namespace wgs::win32 {

// A pair a wish of the view's page was granted.
struct GrantedSocket {
    std::string host;
    int port = 0;
};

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
    std::string pairs() const { return pairs_.pairs(); }

    // The pane's view (null while it has none) and its frame script, as
    // enableFlash made it.
    void attach(webview2::ICoreWebView2* view, const FlashScript& script);
    void detach();
    // The pane is about to navigate to `address`: the pairs remembered for
    // its game are listed. True when the frame script is being added again
    // for them (pending() until the runtime has it).
    bool gameComing(const std::wstring& address);
    // A top-level navigation to `address` starts, commits (its content
    // loads), completes (or fails).
    void pageStarting(const std::wstring& address);
    void pageCommitted();
    void pageFinished() { pairs_.pageFinished(); }
    bool pending() const { return pending_; }
    // The bridge posted: the pairs it granted are listed.
    void granted();
    // Lists granted pairs as the bridge would hand them over.
    void list(const std::vector<GrantedSocket>& granted);
    // The frame script is added again with another renderer (the pane's
    // choice, webview2_flash.h), the page reloaded once it is in where `reload`.
    void useRenderer(const std::string& renderer, bool reload);

    static constexpr std::size_t kMaxPairs = flash::SocketPairs::kMaxPairs;

    PaneFlashSockets(const PaneFlashSockets&) = delete;
    PaneFlashSockets& operator=(const PaneFlashSockets&) = delete;

    // The pairs the bridge's threads granted, waiting for the window's thread.
    struct Mailbox;

private:
    bool carryOut(const flash::SocketPairs::Change& change);
    void relist(bool reload);

    FlashSocketBridge* bridge_;
    std::shared_ptr<Mailbox> mailbox_;
    int number_;
    webview2::ICoreWebView2* view_ = nullptr;
    FlashScript script_;
    flash::SocketPairs pairs_;
    bool pending_ = false;      // a new script is on its way to the runtime
    bool again_ = false;        // and the list changed again meanwhile
    bool reloadAgain_ = false;  // with a pair that causes a reload
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wgs::win32
