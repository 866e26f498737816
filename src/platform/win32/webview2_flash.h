// Flash content in the WebView2 pane, played by the same emulator as on
// Linux (src/platform/gtk/flash/flash_emulation.h), whose files ship in the
// folder "ruffle" beside the exe:
//  - the view serves that folder, and nothing else of the disk, under a host
//    name of the program's own (kFlashHost) through the runtime's folder
//    mapping. Its files are the emulator's public script and WebAssembly:
//    every page may read them, fetch() included, which the emulator needs
//    for its WebAssembly (the least access that works: sub-resources only
//    would refuse that fetch);
//  - every document, top-level and in frames, starts with the frame script
//    (the Linux program's frame.js, configured for Windows, and
//    flash_frame.js), which loads the emulator into a frame only where Flash
//    content appears there.
// The WebBrowser control that stands in where the runtime cannot be used
// runs no WebAssembly: it plays no Flash.
//
// Not on Windows yet (the Linux program has them): movies' sockets through
// the program's bridge and the watchdog that switches the renderer; movies
// get no sockets, and the emulator's own WebGL renderer is used.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

// Said at the end of the log line that tells why the WebBrowser control
// shows the page instead of the runtime: it plays no Flash.
extern const wchar_t kControlPlaysNoFlash[];

// The host the emulator's folder is served under: below a reserved top-level
// name, which no name server resolves, so that no site can stand behind it.
extern const wchar_t kFlashHost[];

// The emulator's folder beside the exe ("<exe folder>\ruffle"), when it holds
// ruffle.js; empty otherwise.
std::wstring flashFolderFor(const std::wstring& exePath);

// The script every document of the view starts with.
std::wstring flashFrameScript();

// Serves `folder` under kFlashHost to the view's pages and adds the frame
// script, waiting (the thread's messages running, those for `holdBack`
// held back) until the runtime has taken the script, so that the next
// navigation has it. False where the runtime has no folder mapping (before
// ICoreWebView2_3), refuses either, or does not confirm the script in time:
// then pages may get no Flash, and nothing else changes.
bool enableFlash(webview2::ICoreWebView2* view, const std::wstring& folder, HWND holdBack);

}  // namespace wgs::win32
