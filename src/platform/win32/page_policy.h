// What a page may open, decided by the address alone. The page is
// untrusted: whatever it asks for that the control would hand to a handler
// of the system (a mail program, a registered custom scheme, the shell) is
// refused here, so that only the program's own menu items ever reach
// ShellExecute.
#pragma once

#include <string>

namespace wgs::win32 {

// The scheme of an absolute address, lower case ("http" of "HTTP://x"), or
// empty when the address starts with none.
std::wstring schemeOf(const std::wstring& address);

// A new window a page asks for (window.open, target=_blank, a form with a
// target): true for http:, https: and about:blank (an empty address is a
// blank window), which open in a window of the program; false for anything
// else, which is cancelled.
bool opensInPopupWindow(const std::wstring& address);

// A navigation of a pane or of a frame in it: true for what the control
// shows by itself (http:, https:, about:, file: and plain paths, script
// addresses run in the page, res: for its own error pages); false for every
// other scheme, which would start a handler of the system.
bool loadsInPane(const std::wstring& address);

// The same for the WebView2 runtime's pane, whose engine shows other
// schemes by itself and hands every scheme it does not know (res:,
// vbscript:, a drive letter among them) to the system: true for http:,
// https:, about:, file:, data:, blob: and javascript:, false for anything
// else.
bool loadsInWebView(const std::wstring& address);

}  // namespace wgs::win32
