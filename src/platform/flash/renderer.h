// Which renderer a view's Flash content is drawn with, and what the
// emulator's watchdog may change about it. Both backends' views hold one.
//
// A view starts its pages with the usual renderer (or the full one, where
// the player chose it: 高画质). The watchdog in every frame that plays Flash
// reports a player's first frame, or its failure: a stall (no first frame and
// no progress for a while once the emulator runs) or a panic (the emulator's
// error screen). A failure before any player of the page has drawn a frame,
// with the renderer the view prefers, loads the page again once with the
// other renderer; the other renderer stays for that page, reloads included,
// and the next page starts with the preferred one again.
//
// Pages can forge reports as easily as the watchdog sends them (its script
// runs beside theirs), so nothing here trusts one beyond what it can do: at
// worst one fallback, and one reload, per page shown with the preferred
// renderer; what a report carries besides its kind is never kept.
#pragma once

#include <string>

namespace wgs::flashrenderer {

// The emulator's full renderer: filters and blend modes drawn, for several
// times the canvas renderer's CPU on software GL.
inline constexpr const char* kFullRenderer = "wgpu-webgl";
inline constexpr const char* kCanvasRenderer = "canvas";
inline constexpr const char* kWebGlRenderer = "webgl";

// The watchdog's reports; anything else is ignored.
inline constexpr const char* kFirstFrame = "first-frame";
inline constexpr const char* kStalled = "stalled";
inline constexpr const char* kPanic = "panic";
inline constexpr const char* kRefused = "refused";

// Where a renderer that draws no first frame falls back to: WebGL and the
// full renderer (WebGL underneath) to the canvas, the canvas to WebGL.
std::string otherRenderer(const std::string& renderer);

class RendererChoice {
public:
    // `usual`: the renderer pages start with unless the player asks for the full one.
    explicit RendererChoice(std::string usual = kWebGlRenderer);

    // What the view's pages are configured with now.
    const std::string& renderer() const { return renderer_; }
    // What they start with: the usual renderer or the full one.
    const std::string& preferred() const { return preferred_; }
    bool full() const { return preferred_ == kFullRenderer; }

    // The player's choice. True when the renderer configured changed: the
    // page on show is to be loaded again to take it.
    bool useFull(bool full);

    // A top-level load of `address` began. True when the renderer configured
    // changed (back to the preferred one, for another page than the one that
    // needed the other).
    bool loadStarted(const std::string& address);
    // The load's document is in place (or the load ended).
    void loadCommitted();

    // What a report means for the view showing `address`: true when it falls
    // back, the renderer configured having changed to the other one; the page
    // is then to be loaded again.
    bool report(const std::string& kind, const std::string& address);

    // Whether reports now come from a document being left (between a load's
    // start and its commit), which are not the renderer's fault.
    bool leaving() const { return leaving_; }
    bool firstFrameSeen() const { return firstFrameSeen_; }

private:
    std::string usual_;
    std::string preferred_;
    std::string renderer_;
    std::string fallbackAddress_;  // the page shown with the other renderer
    bool firstFrameSeen_ = false;
    bool leaving_ = false;
};

}  // namespace wgs::flashrenderer
