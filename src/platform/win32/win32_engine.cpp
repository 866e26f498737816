// The web engine: OLE for the process, the control's document mode set before
// the first control exists, and the browser pane as a control of a window,
// with its zoom and the process's mute. The pane is the WebView2 runtime's
// where it is installed and works, the WebBrowser control's otherwise, in
// the same window at the same place; the log beside the program says why the
// runtime was not used.
#include <ole2.h>

#include "platform/win32/feature_control.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

bool Win32Platform::initializeEngine() {
    if (oleInitialized_) return true;
    // Before any control exists: the control reads its document mode once, when
    // the process makes its first one. Without the setting a game pane would
    // show pages as in IE7 mode, without canvas; a failure leaves just that.
    ensureStandardsMode(registry_, fileNameOf(exePath()));
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    return oleInitialized_;
}

void Win32Platform::shutdownEngine() {
    webview2_.reset();
    if (!oleInitialized_) return;
    OleUninitialize();
    oleInitialized_ = false;
}

bool Win32Platform::runtimeReady() {
    const bool first = !webview2_;
    if (first) webview2_ = std::make_unique<WebView2Runtime>();
    const std::wstring exe = exePath();
    std::wstring why;
    if (webview2_->start(userDataFolderFor(exe), messageWindow_, WebView2Runtime::kCreationTimeoutMs, why))
        return true;
    // Once per start: later panes go the same way without asking again.
    if (first) appendLogLine(logPathFor(exe), L"WebView2 runtime not used: " + why + kControlPlaysNoFlash);
    return false;
}

WebViewPane* Win32Platform::createWebViewPane(HWND parent, const Rect& rect,
                                              const BrowserSettings& settings) {
    if (!runtimeReady()) return nullptr;
    const std::wstring exe = exePath();
    std::wstring why;
    WebViewPane::Host host;
    host.runtime = webview2_.get();
    host.holdBack = messageWindow_;
    host.offerKey = [this](const MSG& message) { return offerKey(message); };
    // The page's own fullscreen takes the whole window with it, and back.
    const Handle window = handleOf(parent);
    host.fullscreenRequested = [this, window](bool on) { setFullscreen(window, on); };
    WebViewPane* pane =
        WebViewPane::create(instance_, parent, rect, WS_VISIBLE | WS_TABSTOP, settings, host, why);
    if (!pane) appendLogLine(logPathFor(exe), L"WebView2 pane not used: " + why + kControlPlaysNoFlash);
    return pane;
}

Handle Win32Platform::createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) {
    HWND parent = windowOf(window);
    if (!parent) return 0;
    auto n = std::make_unique<Node>();
    n->kind = Kind::Browser;
    if (WebViewPane* pane = createWebViewPane(parent, rect, settings)) {
        n->window = pane->window();
        n->webview = pane;
    } else if (WebControlPane* control =
                   WebControlPane::create(instance_, parent, rect, WS_VISIBLE | WS_TABSTOP, settings)) {
        n->window = control->window();
        n->browser = control;
    } else {
        return 0;
    }
    const Handle handle = handleOf(n->window);
    registerControl(std::move(n));
    return handle;
}

void Win32Platform::browserNavigate(Handle browser, const std::string& address) {
    Node* n = node(browser);
    if (!n) return;
    if (n->webview) n->webview->navigate(gbkToWide(address));
    if (n->browser) n->browser->navigate(gbkToWide(address));
}

std::string Win32Platform::browserLocation(Handle browser) {
    Node* n = node(browser);
    if (n && n->webview) return wideToGbk(n->webview->location());
    return n && n->browser ? wideToGbk(n->browser->location()) : std::string();
}

void Win32Platform::browserReload(Handle browser) {
    Node* n = node(browser);
    if (!n) return;
    if (n->webview) n->webview->refresh();
    if (n->browser) n->browser->refresh();
}

void Win32Platform::browserSetZoom(Handle browser, int percent) {
    Node* n = node(browser);
    if (!n) return;
    if (n->webview) n->webview->setZoom(percent);
    if (n->browser) n->browser->setZoom(percent);
}

int Win32Platform::browserZoom(Handle browser) {
    Node* n = node(browser);
    if (n && n->webview) return n->webview->zoom();
    return n && n->browser ? n->browser->zoom() : 100;
}

void Win32Platform::browserSetMuted(Handle browser, bool muted) {
    Node* n = node(browser);
    if (!n || !(n->browser || n->webview)) return;
    mutedWanted_ = muted;
    setSessionMuted(audio_, muted);
    WebViewPane::setAllMuted(muted);
}

bool Win32Platform::browserMuted(Handle browser) {
    Node* n = node(browser);
    if (!n || !(n->browser || n->webview)) return false;
    if (n->webview) return n->webview->muted();
    // The session tells the truth, the volume mixer's changes included.
    bool muted = mutedWanted_;
    readSessionMuted(audio_, muted);
    return muted;
}

}  // namespace wgs::win32
