// The start window: a resizable frame filled by the browser pane, with the
// upkeep timer and the menu bar. It takes its place, size, game address and
// name from yxq.ini when created and writes its place and size back when it
// goes, unless it is minimized then.
#pragma once

#include <memory>

#include "browsing/browser_pane.h"
#include "browsing/game_window.h"
#include "core/application.h"
#include "core/window_views.h"

namespace wgs {

struct GameEntry;
class WorkingSetTrim;

class MainWindow {
public:
    // Identities in the window model (game_window.h, which the commands see).
    static constexpr int kWindow = GameWindow::kWindow;
    static constexpr int kSelf = GameWindow::kSelf;
    static constexpr int kTimer = GameWindow::kTimer;
    static constexpr int kBrowserPane = GameWindow::kBrowserPane;

    // Follows the game's name in the caption.
    static constexpr const char* kVersionSuffix = "   V1.3";
    static Text captionFor(const Text& gameName) { return joinTexts(gameName, kVersionSuffix); }

    // The description, with every handler bound to `application`; `trim` is the
    // upkeep tick's binding of the working-set function, kept for the whole run.
    static WindowDescription describe(Application& application, std::shared_ptr<WorkingSetTrim> trim);

    explicit MainWindow(Application& application) : app_(application) {}

    void onCreated();
    void onSizeChanged();
    void onWillBeDestroyed();

    // The game just saved in the settings window, shown at once: its name in
    // the caption, its address loaded.
    void showGame(const GameEntry& game);

    // Readable accessors for the handlers of this window and of the other windows.
    void setCaption(const Text& caption);
    void loadAddress(const Text& address);
    Text shownAddress();
    void reloadPage();
    Handle handle();

private:
    WindowView window();
    BrowserPaneView pane();
    int configInt(const Text& key, const Text& defaultValue);
    void saveInt(const Text& key, int value);

    Application& app_;
};

}  // namespace wgs
