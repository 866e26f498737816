#include "browsing/main_window.h"

#include <functional>
#include <utility>

#include "browsing/browser_pane.h"
#include "browsing/menu_bar.h"
#include "browsing/player_commands.h"
#include "browsing/window_placement.h"
#include "core/window_builders.h"
#include "settings/game_entry.h"
#include "shutdown/upkeep.h"

namespace wgs {

namespace {

// Configuration keys and their defaults.
const char* const kWidthKey = "宽度";
const char* const kHeightKey = "高度";
const char* const kLeftKey = "左边";
const char* const kTopKey = "顶边";
const char* const kDefaultWidth = "900";
const char* const kDefaultHeight = "660";
const char* const kDefaultLeft = "50";
const char* const kDefaultTop = "50";

KeyStroke withCtrl(Key key, std::uint32_t ch = 0) {
    KeyStroke k{key};
    k.ch = ch;
    k.ctrl = true;
    return k;
}

KeyBinding keyBinding(KeyStroke key, Handler handler, std::function<bool()> active = nullptr) {
    KeyBinding binding;
    binding.key = key;
    binding.handler = std::move(handler);
    binding.active = std::move(active);
    return binding;
}

}  // namespace

WindowDescription MainWindow::describe(Application& app, std::shared_ptr<WorkingSetTrim> trim) {
    // Placed at once by the created handler; centred until then. Its caption
    // is the game's name, also set by the created handler.
    WindowDescription d = build::window(kWindow, kSelf, Rect{50, 50, 1024, 770});
    d.self.events = {
        on(event::kCreated, [&app] { MainWindow(app).onCreated(); }),
        on(event::kSizeChanged, [&app] { MainWindow(app).onSizeChanged(); }),
        on(event::kWillBeDestroyed, [&app] { MainWindow(app).onWillBeDestroyed(); }),
    };

    // The size handler makes the pane fill the client area.
    ControlDescription pane =
        build::control(kBrowserPane, ControlKind::WebBrowser, "超文本浏览框1", Rect{0, 0, 1019, 716});
    pane.tabStop = true;

    d.controls = {
        build::timer(kTimer, "时钟1", Rect{8, 8, 56, 56}, 1000, [&app, trim] { upkeepTick(app, *trim); }),
        pane,
    };
    d.menu = describeMenuBar(app);
    // Keys of the player's commands besides those their menu items show.
    d.keys = {
        keyBinding(
            KeyStroke{Key::Escape}, [&app] { PlayerCommands(app).leaveFullscreen(); },
            [&app] { return PlayerCommands(app).fullscreen(); }),
        keyBinding(withCtrl(Key::Char, '+'), [&app] { PlayerCommands(app).zoomIn(); }),
        keyBinding(withCtrl(Key::WheelUp), [&app] { PlayerCommands(app).zoomIn(); }),
        keyBinding(withCtrl(Key::WheelDown), [&app] { PlayerCommands(app).zoomOut(); }),
    };
    return d;
}

void MainWindow::onCreated() {
    applyVisualStyle(app_, 1);
    app_.schedule().armed = 0;
    WindowView self = window();
    // Each size write resizes the pane at once, through the size handler.
    self.setWidth(configInt(kWidthKey, kDefaultWidth));
    self.setHeight(configInt(kHeightKey, kDefaultHeight));
    // A place that would leave the whole caption bar outside every monitor (a
    // monitor unplugged since, a hand edit) is replaced by the centre of the
    // primary one: a window that cannot be seen cannot be moved back either.
    const Place saved{configInt(kLeftKey, kDefaultLeft), configInt(kTopKey, kDefaultTop)};
    const Place place = reachablePlace(saved, self.size(), app_.platform().monitors());
    self.setLeft(place.left);
    self.setTop(place.top);
    // The player's renderer, zoom and mute, as they were left.
    PlayerCommands player(app_);
    player.restoreRenderer();
    loadAddress(GameEntry::savedAddress(app_.config()));
    setCaption(captionFor(GameEntry::savedName(app_.config())));
    player.restoreZoomAndMute();
}

void MainWindow::onSizeChanged() {
    // The pane fills the client area exactly, whatever the frame around it;
    // while minimized it shrinks with it and the restore sizes it again.
    const Size client = window().clientSize();
    BrowserPaneView fill = pane();
    fill.setHeight(client.height);
    fill.setWidth(client.width);
}

void MainWindow::onWillBeDestroyed() {
    // A minimized window's rectangle is its icon's; keep what was saved before.
    const WindowView self = window();
    if (self.minimized()) return;
    saveInt(kHeightKey, self.height());
    saveInt(kWidthKey, self.width());
    saveInt(kLeftKey, self.left());
    saveInt(kTopKey, self.top());
}

void MainWindow::showGame(const GameEntry& game) {
    setCaption(captionFor(game.name));
    loadAddress(game.address);
}

void MainWindow::setCaption(const Text& caption) {
    window().setCaption(caption);
}

void MainWindow::loadAddress(const Text& address) {
    pane().load(address);
}

Text MainWindow::shownAddress() {
    return pane().address();
}

void MainWindow::reloadPage() {
    pane().reload();
}

Handle MainWindow::handle() {
    return window().handle();
}

WindowView MainWindow::window() {
    return WindowView(app_.windows(), kWindow);
}

BrowserPaneView MainWindow::pane() {
    return BrowserPaneView(app_.windows(), app_.platform(), kWindow, kBrowserPane);
}

int MainWindow::configInt(const Text& key, const Text& defaultValue) {
    return textToInt(app_.config().read(key, defaultValue));
}

void MainWindow::saveInt(const Text& key, int value) {
    app_.config().write(key, intToText(value));
}

}  // namespace wgs
