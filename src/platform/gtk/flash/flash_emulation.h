// Flash content in the web view, played by an emulator (Ruffle, WebAssembly)
// that a small script in every page and frame loads into the frame as soon as
// Flash content appears there, so that <embed> and <object> SWF content plays
// as if a Flash player were installed, and a frame without Flash pays next to
// nothing for it.
//
// The backend calls, in this order:
//   FlashEmulation::enable(context)   once per context, before the first view loads anything
//   emulation->enableOnView(view)     for every web view, before it loads anything
// Local games (local_game_scheme.h) are served from a scheme of their own, so
// that movies on the disk play too: the emulator plays nothing on a file:// page.
// Movies' sockets go through the program's socket bridge (socket_bridge.h),
// which enable() starts; each view's pairs are in view_sockets.h.
//
// The emulator's files are served through the ruffle-asset scheme, because
// the engine refuses to fetch WebAssembly from file:// for a web page. When
// its files cannot be found, nothing is changed and pages show what they
// would show without it. The same scheme serves the one system font that
// movies' device-font text is drawn with (Chinese included), and nothing
// else of the disk.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/flash/renderer.h"

namespace wgs::flash {

class SocketBridge;

inline constexpr const char* kAssetScheme = "ruffle-asset";

struct FlashOptions {
    // The folder holding ruffle.js and its chunks and .wasm files; empty: found
    // by findAssetDirectory().
    std::string assetDirectory;
    // A player that shows no first frame and makes no loading progress for this
    // long is taken as a failed renderer.
    int firstFrameTimeoutMs = 10000;
    // The emulator's renderer pages start with, "webgl" or "canvas"; a page
    // whose player fails with it is loaded again with the other one, once.
    // (A view may be switched to the full renderer: useFullRenderer.)
    std::string preferredRenderer = "webgl";
    // The font that text in a device font is drawn with; no path: found by
    // findDeviceFont().
    struct DeviceFont {
        // A TrueType or OpenType file of one face: the emulator reads no
        // collection (.ttc). It draws every character of a text with one
        // font, so the face must hold Latin letters as well as Chinese.
        std::string path;
        // Its family as its name table gives it: the emulator knows it by that.
        std::string family;
    } deviceFont;
};

// The system's font for movies' device-font text: the first installed of the
// distribution's single-face Chinese fonts that hold Latin letters too. No
// path when none is: movies then draw such text with the emulator's own
// font, which has no Chinese.
FlashOptions::DeviceFont findDeviceFont();

// Where the emulator's files are: the folder "ruffle" beside the program
// file, else ../share/webgame-shell/ruffle from the program's folder. Empty
// when neither holds ruffle.js.
std::string findAssetDirectory();

// The emulation of one web context. The context owns it: it lives as long as
// the context does, so that the schemes it serves never outlive it.
class FlashEmulation {
public:
    // The context's emulation: made on the first call, with the schemes
    // registered and the preferred languages set; null (and the context
    // untouched) when the emulator's files are missing. Later calls return the
    // first call's emulation, whatever their options.
    static FlashEmulation* enable(WebKitWebContext* context, const FlashOptions& options = FlashOptions());
    // The emulation enable() made for this context, or null.
    static FlashEmulation* of(WebKitWebContext* context);

    // Adds the emulator and its watchdog to the view's user content manager.
    // The view must have a user content manager of its own (not shared with
    // other views): the renderer fallback changes the scripts of this one view.
    void enableOnView(WebKitWebView* view);

    const std::string& assetDirectory() const { return assetDirectory_; }
    int firstFrameTimeoutMs() const { return firstFrameTimeoutMs_; }
    const std::string& preferredRenderer() const { return preferredRenderer_; }
    const FlashOptions::DeviceFont& deviceFont() const { return deviceFont_; }
    // The script every frame gets at its start, for the given renderer and the
    // view's token: the emulator's configuration, Flash as a plugin, and the
    // watch for Flash content that loads the emulator (and starts its
    // watchdog) when some appears. `bridge` is the view's address on the
    // socket bridge (empty: movies get no sockets) and `sockets` the pairs its
    // movies may connect to, "host port;host port" (view_sockets.h).
    std::string frameSource(const std::string& renderer, const std::string& token,
                            const std::string& bridge = "", const std::string& sockets = "") const;
    // The movies' sockets (socket_bridge.h); null where it could not listen.
    SocketBridge* socketBridge() const { return bridge_.get(); }
    ~FlashEmulation();

    FlashEmulation(const FlashEmulation&) = delete;
    FlashEmulation& operator=(const FlashEmulation&) = delete;

private:
    FlashEmulation();
    static void onAssetRequest(WebKitURISchemeRequest* request, gpointer self);

    std::string assetDirectory_;
    int firstFrameTimeoutMs_ = 10000;
    std::string preferredRenderer_ = "webgl";
    std::unique_ptr<SocketBridge> bridge_;
    FlashOptions::DeviceFont deviceFont_;
};

// What the watchdog saw, for tests and measurements: "first-frame",
// "stalled", "panic", "refused" (the page's security policy refuses the
// emulator) and "renderer canvas"/"renderer webgl" (a switch of the renderer
// the view's next loads use), with the address of the frame.
using FlashObserver = std::function<void(const std::string& event, const std::string& frame)>;
void observeFlash(WebKitWebView* view, FlashObserver observer);

// The renderer the view's pages are configured with now: "webgl", "canvas"
// or the full one.
std::string flashRenderer(WebKitWebView* view);

// The emulator's full renderer: filters and blend modes drawn, for several
// times the canvas renderer's CPU on software GL (bench/renderers.sh).
inline constexpr const char* kFullRenderer = flashrenderer::kFullRenderer;
// The view's Flash content with the full renderer from now on, or with the
// emulation's preferred one again; a page on show is loaded again to take it.
// The fallback on a failed first frame goes to the canvas renderer.
void useFullRenderer(WebKitWebView* view, bool full);
bool usesFullRenderer(WebKitWebView* view);

// The language tags for the engine, from the user's locale; "en-US" when the
// locale names none (the C locale), since the emulator needs a valid tag.
std::vector<std::string> preferredLanguageTags();

}  // namespace wgs::flash
