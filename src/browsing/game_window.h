// The window that shows the game, as the menu's commands and the program's
// tools need it: its handle (the owner of their dialogs), its browser pane,
// and the few things they do with them. They include this and never
// main_window.h, which builds that window and binds them to its menu.
#pragma once

#include "browsing/browser_pane.h"
#include "core/application.h"
#include "core/window_views.h"

namespace wgs {

class GameWindow {
public:
    // Identities in the window model.
    static constexpr int kWindow = 1000;
    static constexpr int kSelf = 1001;
    static constexpr int kTimer = 1002;        // 时钟1
    static constexpr int kBrowserPane = 1003;  // 超文本浏览框1

    explicit GameWindow(Application& application) : app_(application) {}

    Handle handle() { return window().handle(); }
    // The pane's handle; 0 once the window has gone.
    Handle paneHandle() { return app_.windows().handleOf(kWindow, kBrowserPane); }
    void loadAddress(const Text& address) { pane().load(address); }
    void reloadPage() { pane().reload(); }
    // What the pane shows now, which a page may have moved on from the address last loaded.
    Text shownAddress() { return pane().address(); }
    // Closes the window the ordinary way: its place and size are saved as it goes.
    void close() { app_.windows().destroyWindow(kWindow); }

    WindowView window() { return WindowView(app_.windows(), kWindow); }
    BrowserPaneView pane() { return BrowserPaneView(app_.windows(), app_.platform(), kWindow, kBrowserPane); }

private:
    Application& app_;
};

}  // namespace wgs
