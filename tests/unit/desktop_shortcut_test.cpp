// The game's shortcut where the desktop's launchers are shell links: its
// file name, its icon file and arguments, then the menu command on a
// simulated desktop of shortcuts.
#include "browsing/desktop_shortcut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browsing/menu_bar.h"
#include "program_fixture.h"

namespace wgs {
namespace {

using namespace testing_support;

// The start of a PNG as far as its header: what iconFileFromPng reads.
std::string pngOf(std::uint32_t width, std::uint32_t height, std::size_t padding = 12) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    auto big = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    };
    big(13);
    png += "IHDR";
    big(width);
    big(height);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    big(0);  // the header's check sum, which nothing here reads
    return png + std::string(padding, '\0');
}

TEST(DesktopShortcut, TheGamesNameBecomesAFileNameThatMeansNothingElse) {
    struct Case {
        std::string name;
        std::string stem;
    };
    const Case cases[] = {
        {u8"造梦西游", u8"造梦西游"},
        {u8"赛尔号 2", u8"赛尔号 2"},
        {u8"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"..\\..\\Windows\\evil", ".._.._Windows_evil"},
        {"line\r\nbreak\ttab", "line__break_tab"},
        {"  lead and trail . . ", "lead and trail"},
        {"...", "webgame-shell"},
        {"", "webgame-shell"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"com1", "_com1"},
        {"COM10", "COM10"},
        {"LPT9 ", "_LPT9"},
        {"console", "console"},
        {"bad \xff utf-8", "webgame-shell"},
        {std::string(100, 'x'), std::string(64, 'x')},
        {[] {
             std::string s;
             for (int i = 0; i < 70; ++i) s += u8"游";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += u8"游";
             return s;
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(shortcutFileStem(c.name), c.stem) << c.name;
}

TEST(DesktopShortcut, AnIconIsAPngOfBoundedSizeWrappedAsItIs) {
    const std::string small = pngOf(32, 16);
    const std::string icon = iconFileFromPng(small);
    ASSERT_EQ(icon.size(), 22 + small.size());
    EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(static_cast<unsigned char>(icon[6]), 32);
    EXPECT_EQ(static_cast<unsigned char>(icon[7]), 16);
    EXPECT_EQ(icon.substr(12, 2), std::string("\x20\0", 2));  // 32 bits a pixel
    EXPECT_EQ(static_cast<unsigned char>(icon[14]), small.size());
    EXPECT_EQ(icon.substr(18, 4), std::string("\x16\0\0\0", 4));  // the image after the 22 bytes
    EXPECT_EQ(icon.substr(22), small);
    // 256 pixels are written as 0.
    const std::string large = iconFileFromPng(pngOf(256, 256));
    ASSERT_FALSE(large.empty());
    EXPECT_EQ(large.substr(6, 2), std::string("\0\0", 2));

    const std::string refused[] = {
        pngOf(257, 16),
        pngOf(16, 20000),
        pngOf(20000, 20000),
        pngOf(0, 16),
        pngOf(0xFFFFFFFF, 1),
        pngOf(16, 16, kMaxIconBytes),
        "GIF89a" + std::string(40, '\0'),
        pngOf(16, 16).substr(0, 20),
        std::string(),
    };
    for (const std::string& bytes : refused) EXPECT_EQ(iconFileFromPng(bytes), "") << bytes.size();
}

TEST(DesktopShortcut, ArgumentsReachTheProgramAsTheyAre) {
    struct Case {
        std::string argument;
        std::string written;
    };
    const Case cases[] = {
        {"C:\\Games\\a", "C:\\Games\\a"},           {"C:\\My Games\\a", "\"C:\\My Games\\a\""},
        {"C:\\My Games\\", "\"C:\\My Games\\\\\""}, {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},         {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(commandLineArgument(c.argument), c.written) << c.argument;
}

// The menu command on a desktop of shortcuts, Windows paths on a host folder.
class ShortcutOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.path() + "/C/Users/p/Desktop");
        writeIni(root, kSectionLine + "名称=造梦西游\r\n地址=http://game.test/\r\n");
        options = optionsFor(root);
        options.pathStyle = PathStyle{'\\', false};
        options.launcherStyle = LauncherStyle::ShellLinks;
        options.launcherFolders.desktop = "C:\\Users\\p\\Desktop";
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::vector<std::string> desktopFiles() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(desktop()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string desktop() { return root.path() + "/C/Users/p/Desktop"; }
    // The sim's shortcut: target, arguments, working folder and icon, a line each.
    static std::string linkOf(const std::string& target, const std::string& icon) {
        return target + "\n\nC:\\Games\n" + icon + "\n";
    }
    void choose(SimDesktop& sim) { sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"}); }

    TempRoot root;
    SimDesktop::Options options;
    const std::string exe = "C:\\Games\\webgame-shell.exe";
    const std::string icon = "C:\\Games\\webgame-shell.ico";
};

TEST_F(ShortcutOnDisk, WritesTheGamesShortcutWithThePagesIconAndUpdatesItOnASecondClick) {
    SimDesktop sim(options);
    sim.programIcon = pngOf(256, 256);
    sim.pageIcons["http://game.test/"] = pngOf(16, 16);
    sim.then([&] { choose(sim); });
    sim.then([&] {
        EXPECT_EQ(desktopFiles(), std::vector<std::string>{u8"造梦西游.lnk"});
        EXPECT_EQ(read(desktop() + u8"/造梦西游.lnk"), linkOf(exe, icon));
        EXPECT_EQ(read(root.path() + "/C/Games/webgame-shell.ico"), iconFileFromPng(pngOf(16, 16)));
        // A page's icon too large to take: ours, in the same shortcut.
        sim.pageIcons["http://game.test/"] = pngOf(20000, 20000);
        choose(sim);
    });
    sim.then([&] {
        EXPECT_EQ(desktopFiles(), std::vector<std::string>{u8"造梦西游.lnk"});
        EXPECT_EQ(read(root.path() + "/C/Games/webgame-shell.ico"), iconFileFromPng(pngOf(256, 256)));
        EXPECT_TRUE(sim.messageBoxes.empty());
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
    // Nothing of the shortcut in yxq.ini.
    EXPECT_EQ(iniBytes(root).find("lnk"), std::string::npos);
}

TEST_F(ShortcutOnDisk, ARenamedGamesShortcutIsRenamedAndAnotherProgramsIsNeverWrittenOver) {
    // Another copy of the program (another game) has a shortcut of this name;
    // this game's shortcut has its old name.
    write(desktop() + u8"/造梦西游.lnk",
          linkOf("D:\\Other\\webgame-shell.exe", "D:\\Other\\webgame-shell.ico"));
    write(desktop() + u8"/旧名字.lnk", linkOf(exe, icon));
    write(desktop() + "/unrelated.lnk", linkOf("C:\\Windows\\notepad.exe", ""));
    SimDesktop sim(options);
    sim.then([&] { choose(sim); });
    sim.then([&] {
        EXPECT_EQ(desktopFiles(),
                  (std::vector<std::string>{"unrelated.lnk", u8"造梦西游 (2).lnk", u8"造梦西游.lnk"}));
        EXPECT_EQ(read(desktop() + u8"/造梦西游.lnk"),
                  linkOf("D:\\Other\\webgame-shell.exe", "D:\\Other\\webgame-shell.ico"));
        // No icon the program could take (the sim's own is not a PNG): none named.
        EXPECT_EQ(read(desktop() + u8"/造梦西游 (2).lnk"), linkOf(exe, ""));
        EXPECT_TRUE(sim.messageBoxes.empty());
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
}

TEST_F(ShortcutOnDisk, TheItemIsOfferedWhereThereIsADesktopAndAFailureIsSaid) {
    {
        SimDesktop::Options none = options;
        none.launcherFolders.desktop.clear();
        SimDesktop sim(none);
        sim.then([&] {
            for (const MenuNode& title : sim.menuBar(mainWindow(sim))) {
                for (const MenuNode& item : title.children) EXPECT_NE(item.command, kDesktopLauncherItem);
            }
            sim.closeBox(mainWindow(sim));
        });
        EXPECT_EQ(runProgramOn(sim), 0);
    }
    SimDesktop sim(options);
    sim.readOnlyHostDirs.push_back(desktop());
    sim.then([&] { choose(sim); });
    sim.then([&] {
        ASSERT_EQ(sim.messageBoxes.size(), 1u);
        EXPECT_EQ(sim.messageBoxes[0].text, "创建桌面快捷方式失败");
        EXPECT_TRUE(desktopFiles().empty());
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
}

}  // namespace
}  // namespace wgs
