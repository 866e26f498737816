// Flash content in the WebView2 pane, played by the same emulator as on
// Linux (src/platform/gtk/flash/flash_emulation.h), whose files the exe
// carries (webview2_emulator.h):
//  - the view gets the emulator's files under a host name of the program's
//    own (kFlashHost), answered from the exe's memory by the program, or, on
//    a runtime whose filters miss frames of other origins, from a copy in the
//    user data folder through the runtime's folder mapping. They are the
//    emulator's public script and WebAssembly: every page may read them,
//    fetch() included, which the emulator needs for its WebAssembly;
//  - text in a device font (Chinese above all) is drawn with one font of
//    the system, as on Linux: the first of Windows' single-face Chinese fonts
//    with Latin letters too that is installed (SimHei first; the emulator
//    reads no font collection, which SimSun and Microsoft YaHei are), copied
//    into a folder of its own in the user data folder and served alone under
//    a second host; no other font file of the system reaches pages;
//  - every document, top-level and in frames, starts with the frame script
//    (the Linux program's frame.js, configured for Windows, and
//    flash_frame.js), which loads the emulator into a frame only where Flash
//    content appears there;
//  - the renderer is chosen as on Linux (platform/flash/renderer.h): WebGL,
//    or the full renderer where the player asked for it (高画质), and the
//    watchdog's reports come back as requests to the program's report host
//    (webview2_emulator.h), so that a page whose movies draw no first frame
//    is loaded again once with the canvas renderer.
// The WebBrowser control that stands in where the runtime cannot be used
// runs no WebAssembly: it plays no Flash.
//
// Movies' sockets go through the program's bridge as on Linux
// (flash_sockets.h, pane_flash_sockets.h), and their loads from other hosts
// through the program's route under Flash's crossdomain.xml rule
// (webview2_loads.h).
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
// the route of loads from other hosts (webview2_loads.h); `renderer` the
// emulator's renderer its pages start with (platform/flash/renderer.h).
std::wstring flashFrameScript(const FlashFont& font = FlashFont(), const std::string& bridge = std::string(),
                              const std::string& sockets = std::string(), bool loads = true,
                              const std::string& renderer = "webgl");

// What a view's frame script was made of, to make it again with more socket
// pairs or another renderer: the font served, the bridge's address, whether
// the view serves the route of loads (all set by enableFlash), the renderer
// and the id the runtime gave the script.
struct FlashScript {
    FlashFont font;
    std::string bridge;
    bool loads = false;
    std::string renderer = "webgl";
    std::wstring id;
};

// Serves `folder` under kFlashHost where it is given (the emulator's files
// are otherwise the view's EmulatorService's to serve, webview2_emulator.h),
// the font's folder, if any, under kFlashFontHost, and the route of movies'
// loads from other hosts (webview2_loads.h) to the view's pages, and adds the
// frame script, waiting (the thread's messages running, those for `holdBack`
// held back) until the runtime has taken the script, so that the next
// navigation has it. False where the runtime has no folder mapping (before
// ICoreWebView2_3), refuses it, or does not confirm the script in time: then
// pages may get no Flash, and nothing else changes. `bridge`, `sockets` and
// `renderer` as for flashFrameScript; `made` (may be null) is told what the
// script was made of.
bool enableFlash(webview2::ICoreWebView2* view, const std::wstring& folder, const FlashFont& font,
                 HWND holdBack, const std::string& bridge = std::string(),
                 const std::string& sockets = std::string(), const std::string& renderer = "webgl",
                 FlashScript* made = nullptr);

// Takes back the view's frame script `old` and adds it again with `sockets`
// listed (and `old.renderer`); `taken` is called (on this thread, later) with
// the new script's id once the runtime has it, or with an empty id where it
// refused.
bool relistFlashSockets(webview2::ICoreWebView2* view, const FlashScript& old, const std::string& sockets,
                        std::function<void(const std::wstring& id)> taken);

}  // namespace wgs::win32
