// The web view control kind (超文本浏览框1 of the main window): a window model
// control whose page address is its property 11.
#pragma once

#include "core/window_model.h"
#include "core/window_views.h"

namespace wgs {

// Holds no state of its own: the engine behind each pane keeps its page, so
// one object serves every pane of every run.
class BrowserPane final : public ControlKindOps {
public:
    // Kind properties, after the eight every control has.
    static constexpr int kTextSizeProperty = 8;
    static constexpr int kOfflineProperty = 9;
    static constexpr int kSilentProperty = 10;
    static constexpr int kAddressProperty = 11;
    // The whole page's zoom in percent, whether it is silenced, and whether
    // its Flash content plays with the full renderer.
    static constexpr int kZoomProperty = 100;
    static constexpr int kMutedProperty = 101;
    static constexpr int kFullFlashRendererProperty = 102;
    // BrowserPane::command selectors.
    static constexpr int kReloadCommand = 4;

    Handle create(Platform& platform, Handle window, const ControlDescription& description) override;
    void destroy(Platform& platform, Handle control) override;
    PropertyValue read(Platform& platform, Handle control, int property) override;
    void write(Platform& platform, Handle control, int property, const PropertyValue& value) override;

    // Loads the address exactly as given; an empty address is passed on too.
    static void setAddress(Platform& platform, Handle pane, const Text& address);
    // What the engine reports as its location now, not necessarily the text last set.
    static Text address(Platform& platform, Handle pane);
    // kReloadCommand reloads the page; any other selector does nothing.
    static void command(Platform& platform, Handle pane, int selector);
};

// A loaded browser pane as its window's handlers see it.
class BrowserPaneView : public EntryView {
public:
    BrowserPaneView(WindowManager& windows, Platform& platform, int window, int pane)
        : EntryView(windows, window, pane), platform_(platform) {}

    // What the engine shows now, which a page may have moved on from the address last loaded.
    Text address() const { return readText(BrowserPane::kAddressProperty); }
    void load(const Text& address) { writeText(BrowserPane::kAddressProperty, address); }
    void reload() { BrowserPane::command(platform_, handle(), BrowserPane::kReloadCommand); }
    // In percent of the page's own size.
    int zoom() const { return readInt(BrowserPane::kZoomProperty); }
    void setZoom(int percent) { writeInt(BrowserPane::kZoomProperty, percent); }
    bool muted() const { return readInt(BrowserPane::kMutedProperty) != 0; }
    void setMuted(bool muted) { writeInt(BrowserPane::kMutedProperty, muted ? 1 : 0); }
    bool fullFlashRenderer() const { return readInt(BrowserPane::kFullFlashRendererProperty) != 0; }
    void setFullFlashRenderer(bool full) { writeInt(BrowserPane::kFullFlashRendererProperty, full ? 1 : 0); }

private:
    Platform& platform_;
};

}  // namespace wgs
