// What the rooms of Win32Platform share besides the class itself: the window
// classes it registers, the tag of its timer handles and two small helpers.
//
// The rooms (the same names as the Linux backend's where the concern is the same):
//   win32_platform.cpp    lifetime, process, files, clock, screens, shell, keeping awake, libraries
//   win32_loop.cpp        the message loop, posted callbacks, timers, keys and wheel to the program first
//   win32_windows.cpp     top-level windows: creation, show states, captions, menu bars, geometry
//   win32_menus.cpp       menu bars with their keys shown
//   win32_controls.cpp    edit boxes (with the integer filter), labels, buttons, focus
//   win32_dialogs.cpp     message box, address prompt, the visual style
//   win32_engine.cpp      OLE and the control's document mode, the pane as a control, mute
//   win32_browser.cpp     the browser pane: the WebBrowser control in our own container
//   webview2_pane.cpp     the browser pane on the WebView2 runtime where it is installed
//                         (webview2_events.cpp: its events; webview2_runtime.cpp: finding it)
//   win32_popups.cpp      windows a page opens, kept in the program
//   win32_downloads.cpp   a download asks where to save, or writes nothing
//   win32_recovery.cpp    an outage does not end the game
//   page_policy.cpp       where a page may go and which windows it may open
//   win32_fullscreen.cpp  fullscreen and the frame it puts back
//   win32_keys.cpp        keys and wheel notches as the program names them
//   browser_site.cpp      the control's client site (browser_events.cpp: its events)
//   feature_control.cpp   the control's document mode in the user's registry
//   audio_session.cpp     the process's audio session (mute)
//   win32_shutdown.cpp    power-off through a table of the system's functions
//   win32_power.cpp       keeping the machine awake, through a table too
//   win32_files.cpp       whole files and locks; win32_text.cpp: GBK and UTF-8 to wide text
//   win32_places.cpp      where the program keeps its files: beside itself
//   win32_launchers.cpp   a game's shortcut on the desktop, through the shell's link object
//   win32_saves.cpp       a game's saves: the folder dialog, the question, files and the page's
//                         storage (webview2_storage.cpp: the pane's DevTools protocol calls)
//   webview2_flash.cpp    Flash in the WebView2 pane: the frame script, the device font
//                         (webview2_emulator.cpp: the emulator's files from the exe)
//   flash_sockets.cpp     movies' sockets: the bridge and its views (flash_socket_session.cpp:
//                         one connection; flash_socket_policy.cpp: resolving and policies;
//                         pane_flash_sockets.cpp: a pane's pairs)
//   webview2_loads.cpp    the route of movies' loads from other hosts in the pane
//                         (win32_movie_loads.cpp: one load; win32_web_fetch.cpp: WinHTTP)
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace wgs::win32 {

inline constexpr wchar_t kTopLevelClass[] = L"WgsWindow";
inline constexpr wchar_t kLabelClass[] = L"WgsLabel";
// Timer handles carry this bit, which no window handle has.
inline constexpr Handle kTimerTag = Handle(1) << 62;

inline Rect rectOf(const RECT& r) {
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

}  // namespace wgs::win32
