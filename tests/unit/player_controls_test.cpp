// What the main window offers a player beyond the menus it always had:
// fullscreen, the whole page's zoom and mute, with their keys, the full Flash
// renderer (高画质), and zoom, mute and 高画质 remembered in yxq.ini once the
// player changes them.
#include <algorithm>

#include "browsing/browser_pane.h"
#include "browsing/menu_bar.h"
#include "program_fixture.h"

namespace wgs {
namespace {

using namespace testing_support;

const MenuNode* child(const std::vector<MenuNode>& nodes, const std::string& text) {
    for (const MenuNode& n : nodes) {
        if (n.text == text) return &n;
    }
    return nullptr;
}

std::string line(const MenuNode& n) {
    return n.separator ? "-" : n.text + (n.keyName.empty() ? "" : "\t" + n.keyName);
}

int zoomOf(SimDesktop& sim) {
    return sim.browserZoom(sim.browserOf(mainWindow(sim)));
}

bool mutedOf(SimDesktop& sim) {
    return sim.browserMuted(sim.browserOf(mainWindow(sim)));
}

bool muteItemChecked(SimDesktop& sim) {
    const MenuNode* tools = child(sim.menuBar(mainWindow(sim)), "实用工具");
    const MenuNode* mute = tools != nullptr ? child(tools->children, "网页静音") : nullptr;
    return mute != nullptr && mute->checked;
}

void ctrlKey(SimDesktop& sim, char ch) {
    sim.pressChar(ch, true, false);
}

void closeAndFinish(SimDesktop& sim) {
    sim.then([&sim] { sim.closeBox(mainWindow(sim)); });
    EXPECT_EQ(runProgramOn(sim), 0);
}

TEST(PlayerControls, TheirItemsEndTheToolsMenuWithTheirKeys) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.then([&] {
        const std::vector<MenuNode>& bar = sim.menuBar(mainWindow(sim));
        std::vector<std::string> titles;
        for (const MenuNode& n : bar) titles.push_back(n.text);
        EXPECT_EQ(titles, (std::vector<std::string>{"程序选项", "实用工具", "热门游戏"}));
        const MenuNode* tools = child(bar, "实用工具");
        ASSERT_NE(tools, nullptr);
        std::vector<std::string> lines;
        for (const MenuNode& n : tools->children) lines.push_back(line(n));
        EXPECT_EQ(lines, (std::vector<std::string>{"定时关机（挂机专用）", "自动优化内存已启动", "-",
                                                   "全屏显示\tF11", "放大网页\tCtrl+=", "缩小网页\tCtrl+-",
                                                   "实际大小\tCtrl+0", "网页静音\tCtrl+M"}));
        EXPECT_TRUE(child(tools->children, "自动优化内存已启动")->grayed);
        EXPECT_FALSE(muteItemChecked(sim));
    });
    closeAndFinish(sim);
}

TEST(PlayerControls, F11AndTheMenuToggleFullscreenAndEscLeavesIt) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.then([&] {
        EXPECT_FALSE(sim.isFullscreen(mainWindow(sim)));
        sim.press(Key::F11);
    });
    sim.then([&] {
        EXPECT_TRUE(sim.isFullscreen(mainWindow(sim)));
        EXPECT_EQ(sim.screenRect(mainWindow(sim)), (Rect{0, 0, 1024, 768}));
        // The handlers keep seeing the window as it was.
        EXPECT_EQ(sim.rect(mainWindow(sim)), (Rect{50, 50, 900, 660}));
        sim.press(Key::Escape);
    });
    sim.then([&] {
        EXPECT_FALSE(sim.isFullscreen(mainWindow(sim)));
        sim.chooseMenu(mainWindow(sim), {"实用工具", "全屏显示"});
    });
    sim.then([&] {
        EXPECT_TRUE(sim.isFullscreen(mainWindow(sim)));
        sim.press(Key::F11);
    });
    sim.then([&] {
        EXPECT_FALSE(sim.isFullscreen(mainWindow(sim)));
        // Esc means nothing to the window while it is not fullscreen.
        sim.press(Key::Escape);
    });
    sim.then([&] { EXPECT_FALSE(sim.isFullscreen(mainWindow(sim))); });
    closeAndFinish(sim);
    // Nothing of it is written: the file holds exactly the geometry.
    EXPECT_EQ(iniBytes(root), kSectionLine + "高度=660\r\n宽度=900\r\n左边=50\r\n顶边=50\r\n");
}

TEST(PlayerControls, ClosingWhileFullscreenSavesThePlaceFromBefore) {
    TempRoot root;
    writeIni(root, kSectionLine + "宽度=800\r\n高度=600\r\n左边=120\r\n顶边=90\r\n");
    SimDesktop sim(optionsFor(root));
    sim.then([&] { sim.press(Key::F11); });
    sim.then([&] { EXPECT_TRUE(sim.isFullscreen(mainWindow(sim))); });
    closeAndFinish(sim);
    EXPECT_EQ(iniBytes(root), kSectionLine + "宽度=800\r\n高度=600\r\n左边=120\r\n顶边=90\r\n");
}

TEST(PlayerControls, ZoomStepsThroughItsKeysTheWheelAndTheMenuAndIsSaved) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 100);
        ctrlKey(sim, '=');
        ctrlKey(sim, '+');  // Ctrl++ and the keypad's plus
    });
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 125);
        EXPECT_NE(iniBytes(root).find("缩放=125\r\n"), std::string::npos);
        ctrlKey(sim, '-');
        sim.wheel(true, true);
        sim.wheel(true, true);
        sim.wheel(true, false);  // the wheel alone scrolls the page
    });
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 150);
        sim.wheel(false, true);
        sim.chooseMenu(mainWindow(sim), {"实用工具", "缩小网页"});
    });
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 110);
        ctrlKey(sim, '0');
    });
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 100);
        EXPECT_NE(iniBytes(root).find("缩放=100\r\n"), std::string::npos);
        for (int i = 0; i < 20; ++i) ctrlKey(sim, '=');
    });
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 300);
        for (int i = 0; i < 20; ++i) sim.wheel(false, true);
    });
    sim.then([&] { EXPECT_EQ(zoomOf(sim), 50); });
    closeAndFinish(sim);
    EXPECT_EQ(iniBytes(root), kSectionLine + "缩放=50\r\n高度=660\r\n宽度=900\r\n左边=50\r\n顶边=50\r\n");
}

TEST(PlayerControls, MuteTogglesChecksItsItemAndIsSaved) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.then([&] { ctrlKey(sim, 'm'); });
    sim.then([&] {
        EXPECT_TRUE(mutedOf(sim));
        EXPECT_TRUE(muteItemChecked(sim));
        EXPECT_EQ(iniBytes(root), kSectionLine + "静音=1\r\n");
        sim.chooseMenu(mainWindow(sim), {"实用工具", "网页静音"});
    });
    sim.then([&] {
        EXPECT_FALSE(mutedOf(sim));
        EXPECT_FALSE(muteItemChecked(sim));
        EXPECT_EQ(iniBytes(root), kSectionLine + "静音=0\r\n");
    });
    closeAndFinish(sim);
}

TEST(PlayerControls, TheNextStartShowsTheZoomAndMuteLeft) {
    TempRoot root;
    writeIni(root, kSectionLine + "缩放=175\r\n静音=1\r\n");
    SimDesktop sim(optionsFor(root));
    sim.then([&] {
        EXPECT_EQ(zoomOf(sim), 175);
        EXPECT_TRUE(mutedOf(sim));
        EXPECT_TRUE(muteItemChecked(sim));
        ctrlKey(sim, '=');
    });
    sim.then([&] { EXPECT_EQ(zoomOf(sim), 200); });
    closeAndFinish(sim);
}

TEST(PlayerControls, AHandEditedZoomOutOfRangeGivesThePagesOwnSize) {
    for (const char* value : {"abc", "0", "49", "301", "-100", ""}) {
        TempRoot root;
        writeIni(root, kSectionLine + "缩放=" + value + "\r\n");
        SimDesktop sim(optionsFor(root));
        sim.then([&] { EXPECT_EQ(zoomOf(sim), 100) << value; });
        closeAndFinish(sim);
    }
}

TEST(PlayerControls, KeysDoNothingWhileAModalWindowIsOpen) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.then([&] { sim.press(Key::F1); });
    sim.then([&] {
        ASSERT_NE(sim.windowByCaption("设置"), 0u);
        ctrlKey(sim, 'm');
        ctrlKey(sim, '=');
        sim.press(Key::F11);
    });
    sim.then([&] {
        EXPECT_FALSE(mutedOf(sim));
        EXPECT_EQ(zoomOf(sim), 100);
        EXPECT_FALSE(sim.isFullscreen(mainWindow(sim)));
        sim.press(Key::Escape);  // closes the settings window
    });
    closeAndFinish(sim);
    EXPECT_FALSE(iniBytes(root).find("缩放") != std::string::npos);
}

bool fullRendererOf(SimDesktop& sim) {
    return sim.browserFullFlashRenderer(sim.browserOf(mainWindow(sim)));
}

const MenuNode* highQualityItem(SimDesktop& sim) {
    const MenuNode* tools = child(sim.menuBar(mainWindow(sim)), "实用工具");
    return tools != nullptr ? child(tools->children, "高画质") : nullptr;
}

TEST(HighQuality, SitsBetweenTheSaveItemsAndTheLauncherWhereFlashCanSwitch) {
    TempRoot root;
    SimDesktop::Options options = optionsFor(root);
    options.launcherFolders = {root.path() + "/apps", ""};
    for (bool offered : {false, true}) {
        SimDesktop sim(options);
        sim.movesGameSaves = true;
        sim.switchesFlashRenderer = offered;
        sim.then([&] {
            const MenuNode* tools = child(sim.menuBar(mainWindow(sim)), "实用工具");
            ASSERT_NE(tools, nullptr);
            std::vector<std::pair<std::string, int>> tail;
            for (auto it = tools->children.end() - (offered ? 5 : 4); it != tools->children.end(); ++it) {
                tail.emplace_back(it->text, it->command);
            }
            std::vector<std::pair<std::string, int>> expected = {{"网页静音", kMuteItem},
                                                                 {"导出游戏存档", kExportSavesItem},
                                                                 {"导入游戏存档", kImportSavesItem}};
            if (offered) expected.emplace_back("高画质", kHighQualityItem);
            expected.emplace_back("创建桌面快捷方式", kDesktopLauncherItem);
            EXPECT_EQ(tail, expected);
            if (offered) {
                EXPECT_FALSE(highQualityItem(sim)->checked);
            }
            sim.closeBox(mainWindow(sim));
        });
        EXPECT_EQ(runProgramOn(sim), 0);
    }
}

TEST(HighQuality, SwitchesTheRendererReloadsTheGameChecksItsItemAndIsSaved) {
    TempRoot root;
    SimDesktop sim(optionsFor(root));
    sim.switchesFlashRenderer = true;
    int reloads = 0;
    sim.then([&] {
        EXPECT_FALSE(fullRendererOf(sim));
        reloads = sim.reloads;
        sim.chooseMenu(mainWindow(sim), {"实用工具", "高画质"});
    });
    sim.then([&] {
        EXPECT_TRUE(fullRendererOf(sim));
        EXPECT_TRUE(highQualityItem(sim)->checked);
        EXPECT_EQ(sim.reloads, reloads + 1);  // the game on show takes it at once
        EXPECT_EQ(iniBytes(root), kSectionLine + "高画质=1\r\n");
        sim.chooseMenu(mainWindow(sim), {"实用工具", "高画质"});
    });
    sim.then([&] {
        EXPECT_FALSE(fullRendererOf(sim));
        EXPECT_FALSE(highQualityItem(sim)->checked);
        EXPECT_EQ(sim.reloads, reloads + 2);
        EXPECT_EQ(iniBytes(root), kSectionLine + "高画质=0\r\n");
    });
    closeAndFinish(sim);
}

TEST(HighQuality, TheNextStartLoadsTheGameOnceWithTheRendererLeft) {
    TempRoot root;
    writeIni(root, kSectionLine + "高画质=1\r\n");
    SimDesktop sim(optionsFor(root));
    sim.switchesFlashRenderer = true;
    sim.then([&] {
        EXPECT_TRUE(fullRendererOf(sim));
        EXPECT_TRUE(highQualityItem(sim)->checked);
        // Switched before the first load, not by loading the game twice.
        EXPECT_EQ(sim.reloads, 0);
        const auto switched = std::find(sim.log.begin(), sim.log.end(), "flash renderer full");
        const auto loaded = std::find_if(sim.log.begin(), sim.log.end(),
                                         [](const std::string& l) { return l.rfind("navigate ", 0) == 0; });
        EXPECT_LT(switched, loaded);
    });
    closeAndFinish(sim);
    EXPECT_EQ(iniBytes(root), kSectionLine + "高画质=1\r\n高度=660\r\n宽度=900\r\n左边=50\r\n顶边=50\r\n");
}

TEST(HighQuality, AFileOfAPlayerWhoNeverChoseItStaysByteForByte) {
    // Where the item is offered and where it is not; a value in a file where
    // it is not offered changes nothing there either.
    const std::string untouched = kSectionLine +
                                  "名称=游戏\r\n地址=http://example.com/\r\n宽度=800\r\n"
                                  "高度=600\r\n左边=120\r\n顶边=90\r\n";
    for (const std::string& text : {untouched, untouched + "高画质=1\r\n"}) {
        for (bool offered : {false, true}) {
            if (!offered && text == untouched) continue;
            TempRoot root;
            writeIni(root, text);
            SimDesktop sim(optionsFor(root));
            sim.switchesFlashRenderer = offered;
            sim.then([&] {
                EXPECT_EQ(fullRendererOf(sim), offered && text != untouched);
                EXPECT_EQ(highQualityItem(sim) != nullptr, offered);
            });
            closeAndFinish(sim);
            EXPECT_EQ(iniBytes(root), text);
        }
    }
}

}  // namespace
}  // namespace wgs
