// The browser pane: the WebBrowser control in a child window, hosted by a
// minimal OLE container of our own (browser_site.h), listening to the
// control's events (browser_events.h).
//
// Window structure: the pane's own window (class WgsBrowserPane) holds one
// child, the control window (id 0xE900), which always fills the pane's
// client area; the WebBrowser control is in-place active inside it.
//
// What the pane decides for its page:
//  - no navigation of the page or of its frames reaches a handler of the
//    system (page_policy.h);
//  - the page's new windows, window.close() and its moves and sizes go to
//    the popup windows of the program (win32_popups.h); the program's own
//    windows stay as they are;
//  - an outage of the game's server is ridden out (win32_recovery.h);
//  - the whole page's zoom is the control's optical zoom, set again on each
//    new top-level page.
#pragma once

#include <windows.h>
// The declarations below build on windows.h.
#include <ole2.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/browser_events.h"
#include "platform/win32/win32_recovery.h"

struct IWebBrowser2;

namespace wgs::win32 {

class BrowserSite;

class WebControlPane : private BrowserEventListener {
public:
    // Registers the window classes of panes and popup windows; once per process.
    static bool registerClasses(HINSTANCE instance);

    // The pane's window and the control in it, or null with nothing left behind.
    static WebControlPane* create(HINSTANCE instance, HWND parent, const Rect& rect, DWORD styles,
                                  const BrowserSettings& settings);
    // The pane whose window is `window` or contains it, or null.
    static WebControlPane* fromWindow(HWND window);

    HWND window() const { return pane_; }
    // A navigation the program asks for (a new address); drops a pending retry.
    void navigate(const std::wstring& address);
    // Null-free: an absent location is the empty string.
    std::wstring location();
    // A reload the program asks for; drops a pending retry.
    void refresh();
    // Gives the active control its turn at a keyboard message; true when it took it.
    bool translateAccelerator(MSG& message);

    // The whole page, canvas and plugins included, at `percent` of its size.
    void setZoom(int percent);
    int zoom() const { return zoom_; }

    // The control as an automation object (no reference is added).
    IDispatch* dispatch() const;
    // For the tests: what the control calls with its events, its client
    // site, and the state of the retry after an outage.
    IDispatch* eventSink() const { return events_; }
    IOleClientSite* clientSite() const;
    const NavigationRetry& retry() const { return keeper_.retry(); }
    // The address the pane last asked its control to load.
    const std::wstring& lastLoad() const { return lastLoad_; }

    // Every command sent to a control goes past this observer too, with the
    // control's answer: the tests' view of ExecWB, which does nothing where
    // no page engine runs. Empty: none.
    using CommandObserver = std::function<void(DWORD command, const VARIANT* argument, HRESULT result)>;
    static void observeCommands(CommandObserver observer);

private:
    WebControlPane() = default;
    ~WebControlPane() override = default;
    static LRESULT CALLBACK paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool embed();
    void release();
    void load(const std::wstring& address);
    HRESULT exec(DWORD command, VARIANT* argument);
    bool isTopLevel(IDispatch* frame) const;

    // BrowserEventListener
    void onNewWindow(const std::wstring& address, bool& cancel, IDispatch*& newWindow) override;
    void onBeforeNavigate(IDispatch* frame, const std::wstring& address, bool& cancel) override;
    void onNavigateError(IDispatch* frame, const std::wstring& address, long status, bool& cancel) override;
    void onNavigateComplete(IDispatch* frame, const std::wstring& address) override;
    void onDocumentComplete(IDispatch* frame, const std::wstring& address) override;
    void onTitleChange(const std::wstring& title) override;
    void onWindowClosing(bool& cancel) override;
    void onClientToHostWindow(long& width, long& height) override;
    void onWindowSet(Edge edge, long value) override;

    HINSTANCE instance_ = nullptr;
    BrowserSettings settings_;
    HWND pane_ = nullptr;
    HWND control_ = nullptr;
    BrowserSite* site_ = nullptr;
    IOleObject* object_ = nullptr;
    IUnknown* identity_ = nullptr;  // the control's IUnknown, to tell its own events from its frames'
    IWebBrowser2* browser_ = nullptr;
    BrowserEvents* events_ = nullptr;
    bool activating_ = false;
    int zoom_ = 100;
    PageKeeper keeper_;
    std::wstring lastLoad_;
};

}  // namespace wgs::win32
