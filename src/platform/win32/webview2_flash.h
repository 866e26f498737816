// Flash content in the WebView2 pane, played by the same emulator as on
// Linux (src/platform/gtk/flash/flash_emulation.h), whose files ship in the
// folder "ruffle" beside the exe:
//  - the view serves that folder, and nothing else of the disk, under a host
//    name of the program's own (kFlashHost) through the runtime's folder
//    mapping. Its files are the emulator's public script and WebAssembly:
//    every page may read them, fetch() included, which the emulator needs
//    for its WebAssembly (the least access that works: sub-resources only
//    would refuse that fetch);
//  - text in a device font (Chinese above all) is drawn with one font of
//    the system, as on Linux: the first of Windows' single-face Chinese fonts
//    with Latin letters too that is installed (SimHei first; the emulator
//    reads no font collection, which SimSun and Microsoft YaHei are), copied
//    into a folder of its own in the user data folder and served alone under
//    a second host; no other font file of the system reaches pages;
//  - every document, top-level and in frames, starts with the frame script
//    (the Linux program's frame.js, configured for Windows, and
//    flash_frame.js), which loads the emulator into a frame only where Flash
//    content appears there.
// The WebBrowser control that stands in where the runtime cannot be used
// runs no WebAssembly: it plays no Flash.
//
// Movies' sockets go through the program's bridge as on Linux
// (flash_sockets.h, pane_flash_sockets.h), and their loads from other hosts
// through the program's route under Flash's crossdomain.xml rule
// (webview2_loads.h).
//
// Not on Windows yet (the Linux program has it): the watchdog that switches
// the renderer; the emulator's own WebGL renderer is used.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

// Said at the end of the log line that tells why the WebBrowser control
// shows the page instead of the runtime: it plays no Flash.
extern const wchar_t kControlPlaysNoFlash[];

// The host the emulator's folder is served under: below a reserved top-level
// name, which no name server resolves, so that no site can stand behind it.
extern const wchar_t kFlashHost[];

// The host the device font's folder is served under.
extern const wchar_t kFlashFontHost[];

// The emulator's folder beside the exe ("<exe folder>\ruffle"), when it holds
// ruffle.js; empty otherwise.
std::wstring flashFolderFor(const std::wstring& exePath);

// The font for text in a device font: its folder (holding the font file
// alone), the file's name and the family its name table gives.
struct FlashFont {
    std::wstring folder;
    std::wstring file;
    std::string family;
};
// The first installed of the candidates in `fontsFolder` (the system's
// Fonts folder), copied into `<userDataFolder>\WgsFlashFont` unless a copy of
// the same size is there; none (no folder) when no candidate is installed or
// it cannot be copied.
FlashFont prepareFlashFont(const std::wstring& fontsFolder, const std::wstring& userDataFolder);
// The system's Fonts folder.
std::wstring systemFontsFolder();

// The script every document of the view starts with; `font` as
// prepareFlashFont gives it (none: the emulator's own font, which has no
// Chinese); `bridge` the view's address on the socket bridge
// (flash_sockets.h; empty: no sockets) and `sockets` the host and port pairs
// its movies may connect to ("host port;host port"); `loads`: the view serves
// the route of loads from other hosts (webview2_loads.h).
std::wstring flashFrameScript(const FlashFont& font = FlashFont(), const std::string& bridge = std::string(),
                              const std::string& sockets = std::string(), bool loads = true);

// What a view's frame script was made of, to make it again with more socket
// pairs: the font served, the bridge's address, whether the view serves the
// route of loads (all set by enableFlash) and the id the runtime gave the
// script.
struct FlashScript {
    FlashFont font;
    std::string bridge;
    bool loads = false;
    std::wstring id;
};

// Serves `folder` under kFlashHost (and the font's folder, if any, under
// kFlashFontHost) to the view's pages, serves the route of movies' loads from other hosts
// (webview2_loads.h) and adds the frame script, waiting (the thread's messages running,
// those for `holdBack` held back) until the runtime has taken the script, so that the next navigation has it.
// False where the runtime has no folder mapping (before ICoreWebView2_3), refuses either, or does not confirm
// the script in time: then pages may get no Flash, and nothing else changes.
// `bridge` and `sockets` as for flashFrameScript; `made` (may be null) is
// told what the script was made of.
bool enableFlash(webview2::ICoreWebView2* view, const std::wstring& folder, const FlashFont& font,
                 HWND holdBack, const std::string& bridge = std::string(),
                 const std::string& sockets = std::string(), FlashScript* made = nullptr);

// Takes back the view's frame script `old` and adds it again with `sockets`
// listed; `taken` is called (on this thread, later) with the new script's id
// once the runtime has it, or with an empty id where it refused.
bool relistFlashSockets(webview2::ICoreWebView2* view, const FlashScript& old, const std::string& sockets,
                        std::function<void(const std::wstring& id)> taken);

}  // namespace wgs::win32
