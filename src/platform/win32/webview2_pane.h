// The browser pane on the WebView2 runtime (webview2_runtime.h), chosen at
// start where the runtime is installed and works; WebControlPane
// (win32_browser.h) stands in the same window, at the same place, where it
// is not. It decides for its page what the control's pane decides:
//  - no navigation of the page or of its frames reaches a handler of the
//    system (page_policy.h, loadsInWebView): the runtime's NavigationStarting
//    and FrameNavigationStarting are cancelled for every scheme its engine
//    does not show by itself;
//  - a new window the page asks for opens in a popup window of the program
//    for http:, https: and about:blank (its view given to the page, so that
//    window.opener reaches back), and not at all otherwise; window.close()
//    closes a popup window, never a window of the program;
//  - an outage of the game's server is ridden out (win32_recovery.h), our
//    own page from the exe's resources standing in;
//  - when the page's process fails the page is reloaded, and when it fails
//    again before a page has loaded, our outage page stands in and the
//    game is tried again later; when the browser process itself fails, the
//    view is made again in the same window; when it fails twice before the
//    first page has loaded (or the view cannot be made again), the
//    WebBrowser control takes the view's place inside the pane, which stays
//    the program's browser at the same place, and the log says why;
//  - keys reach the program first: the runtime hands them to the host as
//    accelerator-key events of the controller, and they go where the
//    control's keys go (Win32Platform), the page seeing only those the
//    program did not take;
//  - a download asks where to save it first (a Save dialog in the folder the
//    runtime would use, named as it would name it), and a cancel cancels it,
//    where the runtime has downloads events (ICoreWebView2_4);
//  - the page's own fullscreen request takes the program's window with it,
//    and back, as F11 does;
//  - the view is never hidden from the runtime, so that a game plays on
//    while the window is minimized or covered;
//  - the whole page's zoom is the controller's zoom factor; the runtime's
//    own zoom keys, status bar, developer tools and host objects are off.
//  - Flash content plays through the emulator the exe carries
//    (webview2_flash.h, webview2_emulator.h), in every view, popups
//    included, its movies' sockets through the program's bridge
//    (pane_flash_sockets.h); the renderer is the view's choice
//    (platform/flash/renderer.h: the full one where the player asked for it,
//    the canvas one once for a page whose movies draw no first frame), a
//    popup taking its opener's choice; a page that kept the window of its
//    empty first document (a popup of its opener's origin), which the
//    runtime ran the frame script in instead, gets the script once loaded;
//    the control that may stand in plays none.
//
// Window structure: the pane's own window (class WgsWebViewPane) is the
// view's parent; the view always fills its client area.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/flash/renderer.h"
#include "platform/platform.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview2_emulator.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_downloads.h"
#include "platform/win32/win32_recovery.h"

namespace wgs::win32 {

class WebControlPane;
class PaneFlashSockets;

class WebViewPane {
public:
    // What the pane asks of the program around it.
    struct Host {
        WebView2Runtime* runtime = nullptr;
        // The program's posted callbacks, held back while the pane waits for the runtime.
        HWND holdBack = nullptr;
        // A key-down the runtime offers: true when the program took it.
        std::function<bool(const MSG& key)> offerKey;
        // The page's own fullscreen request (true) and its end (false); none
        // for the panes of popup windows.
        std::function<void(bool on)> fullscreenRequested;
        // Flash content starts with the full renderer (a popup of a pane that has it).
        bool fullFlashRenderer = false;
    };

    static bool registerClass(HINSTANCE instance);

    // The pane's window and a view in it, or null with nothing left behind
    // and the reason in `why`.
    static WebViewPane* create(HINSTANCE instance, HWND parent, const Rect& rect, DWORD styles,
                               const BrowserSettings& settings, const Host& host, std::wstring& why);
    // The pane whose window is `window` or contains it, or null.
    static WebViewPane* fromWindow(HWND window);

    HWND window() const { return pane_; }
    void navigate(const std::wstring& address);
    std::wstring location();
    void refresh();
    void setZoom(int percent);
    int zoom() const { return zoom_; }
    // Mute for every WebView2 pane of the process, popups included, and each
    // one made later: the runtime's audio plays in its own processes, out of
    // reach of the program's audio session. Runtimes before the view's own
    // mute (ICoreWebView2_8) stay as they are.
    static void setAllMuted(bool muted);
    // The view's own mute state; the wanted one where the runtime has none.
    bool muted() const;
    // The program left fullscreen: an element the page made fullscreen
    // leaves it too, through the page's own API.
    void leaveElementFullscreen();
    // Flash content with the emulator's full renderer (高画质), or the usual
    // one again; a page on show is loaded again to take it. Kept where the
    // view plays no Flash, which then has nothing to switch.
    void setFullFlashRenderer(bool full);
    bool fullFlashRenderer() const { return renderer_.full(); }
    // The renderer the view's pages are configured with now.
    const std::string& flashRenderer() const { return renderer_.renderer(); }
    // Whether the view plays Flash (the exe carries the emulator and the runtime serves it).
    bool playsFlash() const { return playsFlash_; }
    // The page's icon as the runtime encodes it in PNG, read within
    // `mostBytes`; false where the page has none, the runtime cannot give it
    // (before ICoreWebView2_15, or the control standing in), or it is longer.
    bool iconPng(std::string& png, std::size_t mostBytes);
    // The Save dialog a download asks with (the system's unless a test answers it).
    static void useDownloadFunctions(const DownloadFunctions& functions);

    // For the tests: the retry's state and the address last loaded.
    const NavigationRetry& retry() const { return keeper_.retry(); }
    const std::wstring& lastLoad() const { return lastLoad_; }
    webview2::ICoreWebView2* view() const { return view_; }
    // The WebBrowser control's pane standing in for the view, or null.
    WebControlPane* standIn() const { return standIn_; }
    // The sockets of the view's movies, or null where Flash or the socket
    // bridge is not there.
    PaneFlashSockets* flashSockets() const { return sockets_.get(); }

private:
    WebViewPane();
    ~WebViewPane();
    void applyMute();
    static LRESULT CALLBACK paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool attach(webview2::ICoreWebView2Controller* controller, std::wstring& why);
    void release();
    void releaseView();
    void load(const std::wstring& address);
    void fitView();

    // The runtime's events.
    void onNavigationStarting(webview2::ICoreWebView2NavigationStartingEventArgs* args, bool topLevel);
    void onNavigationCompleted(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
    void onNewWindow(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
    void onProcessFailed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
    void onTitleChanged();
    void onCloseRequested();
    void onFullScreenChanged();
    void onContentLoading();
    // A report of the emulator's watchdog from one of the view's frames.
    void onFlashReport(const std::string& kind);
    // The frame script is made again with the renderer chosen; the page is
    // loaded again once the runtime has it, where `reload`.
    void applyFlashRenderer(bool reload);
    // Runs the frame script in the page just loaded where the runtime did not.
    void runFlashScriptWhereMissing();
    bool flashScriptPending() const;
    void onKey(webview2::ICoreWebView2AcceleratorKeyPressedEventArgs* args);
    void onDownloadStarting(webview2::ICoreWebView2DownloadStartingEventArgs* args);
    void askPendingDownloads();
    // Posted to the pane's window, outside the runtime's events.
    void openPendingPopup();
    void remakeView();
    // The control takes the view's place for good.
    void giveWayToControl(const std::wstring& why);

    HINSTANCE instance_ = nullptr;
    BrowserSettings settings_;
    Host host_;
    HWND pane_ = nullptr;
    webview2::ICoreWebView2Controller* controller_ = nullptr;
    webview2::ICoreWebView2* view_ = nullptr;
    webview2::ICoreWebView2_4* view4_ = nullptr;  // null where the runtime has no downloads events
    bool servingLoads_ = false;                   // the view serves the route of loads (webview2_loads.h)
    webview2::EventRegistrationToken tokens_[11] = {};
    int zoom_ = 100;
    PageKeeper keeper_;
    std::wstring lastLoad_;
    std::wstring starting_;       // the top-level address on its way
    bool ownPageComing_ = false;  // our outage page is the next top-level navigation
    bool showingOwnPage_ = false;
    int renderFailures_ = 0;   // page process failures since a page last loaded
    int browserFailures_ = 0;  // browser process failures before the first page loaded
    bool everLoaded_ = false;
    WebControlPane* standIn_ = nullptr;
    // The new window a page asked for, made once its event has returned.
    webview2::ICoreWebView2NewWindowRequestedEventArgs* pendingArgs_ = nullptr;
    webview2::ICoreWebView2Deferral* pendingDeferral_ = nullptr;
    std::wstring pendingAddress_;
    // Downloads waiting for the user's answer, asked once their event has returned.
    struct PendingDownload {
        webview2::ICoreWebView2DownloadStartingEventArgs* args;
        webview2::ICoreWebView2Deferral* deferral;
    };
    std::deque<PendingDownload> downloads_;
    std::unique_ptr<PaneFlashSockets> sockets_;
    // Flash: the emulator's files and the watchdog's reports answered for the
    // view, the renderer chosen, and the frame script where the view has no
    // sockets to keep it (pane_flash_sockets.h keeps it otherwise).
    EmulatorService emulator_;
    flashrenderer::RendererChoice renderer_;
    bool playsFlash_ = false;
    FlashScript script_;
    bool scriptPending_ = false;
    bool scriptAgain_ = false;
    bool reloadAgain_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The outage page for a view, which cannot load the exe's res: address:
// the page from the exe's resources with its '#' fragment given in.
std::wstring retryPageHtml(HMODULE module, const std::wstring& retryAddress);

}  // namespace wgs::win32
