// Windows of the program for the new windows a page opens (window.open, a
// link or a form with a target). They belong to the backend alone, not to
// the program's window model: no menu, the caption their page's title, free
// to move, resize and close, no geometry saved. Each is owned by the
// program's window whose page (or popup) opened it, so it stays in front of
// that window and goes when it goes. Its pane shares the control's session
// (cookies) with the opener, and window.opener reaches back.
//
// A page in a window of the program cannot move, size or close that window:
// what it asks of its window is carried out only in a popup window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/browser_events.h"

namespace wgs::win32 {

class WebControlPane;

class PopupWindow {
public:
    static bool registerClass(HINSTANCE instance);
    // A new, shown window owned by `owner`, with a pane filling it; null when
    // it could not be made (nothing is left behind then).
    static WebControlPane* open(HINSTANCE instance, HWND owner, const BrowserSettings& settings,
                                const std::wstring& caption);
    // The same for a pane of any kind: `makePane` makes it in the new window
    // (given the window and its client area) and answers its window, or null.
    static HWND openWith(HINSTANCE instance, HWND owner, const std::wstring& caption,
                         const std::function<HWND(HWND window, const RECT& client)>& makePane);
    static bool isPopup(HWND window);
    // The window's outer size for a page area of `width` x `height`.
    static SIZE outerSize(long width, long height);
    // The popup window the pane window `pane` fills, or null for a window of
    // the program.
    static HWND around(HWND pane);

    // What the page in the pane window `pane` asks of windows. A new window
    // for `address`: the new popup window's pane, or null when the address
    // may open none (page_policy.h) or it could not be made. It is owned by
    // the program's window, also when a popup opens the next one.
    static WebControlPane* openFor(HWND pane, HINSTANCE instance, const BrowserSettings& settings,
                                   const std::wstring& address);
    // The page's title is its popup window's caption.
    static void showTitle(HWND pane, const std::wstring& title);
    // window.close(): its popup window closes, once the event has returned.
    static void closeAround(HWND pane);
    // The page's size for its window (window.open's features): the page area's size
    // in, the popup window's outer size out.
    static void hostSize(HWND pane, long& width, long& height);
    // A move or resize of the page's window, one edge at a time.
    static void setEdge(HWND pane, BrowserEventListener::Edge edge, long value);
};

}  // namespace wgs::win32
