// Windows of the program for the new windows a page opens (window.open, a
// link or a form with a target). They belong to the backend alone, not to
// the program's window model: no menu, the caption their page's title, free
// to move, resize and close, no geometry saved. Each is owned by the
// program's window whose page (or popup) opened it, so it stays in front of
// that window and goes when it goes. Its pane shares the control's session
// (cookies) with the opener, and window.opener reaches back.
#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace wgs::win32 {

class BrowserPane;

class PopupWindow {
public:
    static bool registerClass(HINSTANCE instance);
    // A new, shown window owned by `owner`, with a pane filling it; null when
    // it could not be made (nothing is left behind then).
    static BrowserPane* open(HINSTANCE instance, HWND owner, const BrowserSettings& settings,
                             const std::wstring& caption);
    static bool isPopup(HWND window);
    // The window's outer size for a page area of `width` x `height`.
    static SIZE outerSize(long width, long height);
};

}  // namespace wgs::win32
