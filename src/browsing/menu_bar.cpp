#include "browsing/menu_bar.h"

#include <algorithm>

#include "browsing/address_prompt.h"
#include "browsing/game_window.h"
#include "browsing/launcher_entry.h"
#include "browsing/player_commands.h"
#include "browsing/save_transfer.h"
#include "browsing/web_addresses.h"
#include "settings/settings_window.h"
#include "shutdown/shutdown_window.h"

namespace wgs {

namespace {

// Owner of anything the shell shows while opening an address, when it is there.
const char* const kShellOwnerTitle = "Microsoft Internet Explorer";

MenuItemDescription item(int level, const Text& text, Handler handler = nullptr) {
    MenuItemDescription m;
    m.level = level;
    m.text = text;
    m.handler = std::move(handler);
    return m;
}

MenuItemDescription bookmark(Application& app, int level, const Text& text, const Text& address) {
    return item(level, text, [&app, address] { openBookmark(app, address); });
}

MenuItemDescription playerItem(int number, const Text& text, KeyStroke key, Handler handler) {
    MenuItemDescription m = item(1, text, std::move(handler));
    m.number = number;
    m.hotkey = key;
    return m;
}

KeyStroke ctrl(char ch) {
    KeyStroke k{Key::Char};
    k.ch = static_cast<unsigned char>(ch);
    k.ctrl = true;
    return k;
}

}  // namespace

std::vector<MenuItemDescription> describeMenuBar(Application& app) {
    using web::httpAddress;
    const char* const portal = web::kPortalHost;

    MenuItemDescription refresh = item(1, "刷新网页", [&app] { refreshPage(app); });
    refresh.hotkey = KeyStroke{Key::F5};
    MenuItemDescription settings = item(1, "设置程序", [&app] { openSettings(app); });
    settings.hotkey = KeyStroke{Key::F1};
    // Only announces the trim that every upkeep tick does.
    MenuItemDescription trimNotice = item(1, "自动优化内存已启动");
    trimNotice.disabled = true;

    std::vector<MenuItemDescription> menu = {
        item(0, "程序选项"),
        refresh,
        item(1, "检查更新", [&app] { shellOpenUrl(app.platform(), web::forumUpdateThread()); }),
        item(1, "Quento论坛", [&app] { shellOpenUrl(app.platform(), web::forumFrontPage()); }),
        item(1, "-"),
        item(1, "跳转至网页", [&app] { jumpToAddress(app); }),
        item(1, "-"),
        settings,
        item(1, "-"),
        item(1, "退出程序", [&app] { quitProgram(app); }),
        item(0, "实用工具"),
        item(1, "定时关机（挂机专用）", [&app] { openShutdownWindow(app); }),
        trimNotice,
        item(0, "热门游戏"),
        item(1, "造梦西游"),
        bookmark(app, 2, "造梦西游1", httpAddress(portal, "/flash/55549.htm")),
        bookmark(app, 2, "造梦西游2", httpAddress(portal, "/flash/64162.htm")),
        bookmark(app, 2, "造梦西游3", httpAddress(portal, "/flash/78072.htm")),
        item(1, "赛尔号"),
        bookmark(app, 2, "赛尔号1", httpAddress(portal, "/flash/seer.htm")),
        bookmark(app, 2, "赛尔号2", httpAddress(web::kPortalNewsHost, "/seer2/")),
        bookmark(app, 1, "洛克王国", httpAddress(portal, "/flash/32979.htm")),
        bookmark(app, 1, "勇士的信仰", httpAddress(portal, "/flash/80727.htm")),
        bookmark(app, 1, "卡布西游", httpAddress(portal, "/flash/48399.htm")),
        bookmark(app, 1, "西普大陆", httpAddress(web::kPortalXipuHost, "/")),
    };
    int number = kFirstMenuItem;
    for (MenuItemDescription& m : menu) m.number = number++;

    // What every game window offers a player, after the trim notice.
    const auto notice = std::find_if(menu.begin(), menu.end(), [](const MenuItemDescription& m) {
        return m.text == "自动优化内存已启动";
    });
    MenuItemDescription separator = item(1, "-");
    separator.number = kFullscreenItem - 1;
    std::vector<MenuItemDescription> player = {
        separator,
        playerItem(kFullscreenItem, "全屏显示", KeyStroke{Key::F11},
                   [&app] { PlayerCommands(app).toggleFullscreen(); }),
        playerItem(kZoomInItem, "放大网页", ctrl('='), [&app] { PlayerCommands(app).zoomIn(); }),
        playerItem(kZoomOutItem, "缩小网页", ctrl('-'), [&app] { PlayerCommands(app).zoomOut(); }),
        playerItem(kZoomResetItem, "实际大小", ctrl('0'), [&app] { PlayerCommands(app).resetZoom(); }),
        playerItem(kMuteItem, "网页静音", ctrl('M'), [&app] { PlayerCommands(app).toggleMute(); }),
    };
    // Where the backend can reach the page's saves and let the player choose a folder.
    if (app.platform().canMoveGameSaves()) {
        player.push_back(
            playerItem(kExportSavesItem, "导出游戏存档", KeyStroke{}, [&app] { exportGameSaves(app); }));
        player.push_back(
            playerItem(kImportSavesItem, "导入游戏存档", KeyStroke{}, [&app] { importGameSaves(app); }));
    }
    // Where Flash plays without its effects unless the player asks for them.
    if (app.platform().offersFullFlashRenderer()) {
        player.push_back(playerItem(kHighQualityItem, "高画质", KeyStroke{},
                                    [&app] { PlayerCommands(app).toggleHighQuality(); }));
    }
    // Where the desktop has launchers of the user's.
    if (offersDesktopLauncher(app.platform())) {
        player.push_back(playerItem(kDesktopLauncherItem, "创建桌面快捷方式", KeyStroke{},
                                    [&app] { createDesktopLauncher(app); }));
    }
    menu.insert(notice + 1, player.begin(), player.end());
    return menu;
}

void shellOpenUrl(Platform& platform, const Text& address) {
    const Handle owner = platform.findTopLevelWindow(kShellOwnerTitle);
    platform.shellOpen(owner, address);
}

void openBookmark(Application& app, const Text& address) {
    GameWindow(app).loadAddress(address);
}

void refreshPage(Application& app) {
    GameWindow(app).reloadPage();
}

void openSettings(Application& app) {
    app.windows().loadWindow(SettingsWindow::kWindow, 0, true);
}

void openShutdownWindow(Application& app) {
    app.windows().loadWindow(ShutdownWindow::kWindow, 0, true);
}

void quitProgram(Application& app) {
    GameWindow(app).close();
}

}  // namespace wgs
