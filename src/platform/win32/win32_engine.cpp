// The web engine: OLE for the process, the control's document mode set before
// the first control exists, and the browser pane as a control of a window,
// with its zoom and the process's mute.
#include <ole2.h>

#include "platform/win32/feature_control.h"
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
    if (!oleInitialized_) return;
    OleUninitialize();
    oleInitialized_ = false;
}

Handle Win32Platform::createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) {
    HWND parent = windowOf(window);
    if (!parent) return 0;
    WebControlPane* pane = WebControlPane::create(instance_, parent, rect, WS_VISIBLE | WS_TABSTOP, settings);
    if (!pane) return 0;
    auto n = std::make_unique<Node>();
    n->kind = Kind::Browser;
    n->window = pane->window();
    n->browser = pane;
    registerControl(std::move(n));
    return handleOf(pane->window());
}

void Win32Platform::browserNavigate(Handle browser, const std::string& address) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->navigate(gbkToWide(address));
}

std::string Win32Platform::browserLocation(Handle browser) {
    Node* n = node(browser);
    return n && n->browser ? wideToGbk(n->browser->location()) : std::string();
}

void Win32Platform::browserReload(Handle browser) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->refresh();
}

void Win32Platform::browserSetZoom(Handle browser, int percent) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->setZoom(percent);
}

int Win32Platform::browserZoom(Handle browser) {
    Node* n = node(browser);
    return n && n->browser ? n->browser->zoom() : 100;
}

void Win32Platform::browserSetMuted(Handle browser, bool muted) {
    Node* n = node(browser);
    if (!n || !n->browser) return;
    mutedWanted_ = muted;
    setSessionMuted(audio_, muted);
}

bool Win32Platform::browserMuted(Handle browser) {
    Node* n = node(browser);
    if (!n || !n->browser) return false;
    // The session tells the truth, the volume mixer's changes included.
    bool muted = mutedWanted_;
    readSessionMuted(audio_, muted);
    return muted;
}

}  // namespace wgs::win32
