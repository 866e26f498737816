// The launcher of a game: the desktop entry's text and escaping, then the
// menu command on the simulated desktop.
#include "browsing/launcher_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "browsing/menu_bar.h"
#include "program_fixture.h"

namespace wgs {
namespace {

using namespace testing_support;

std::string lineOf(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(LauncherEntry, ExecArgumentsAreQuotedAndEscaped) {
    struct Case {
        std::string argument;
        std::string expected;
    };
    const Case cases[] = {
        {"/usr/bin/webgame-shell", "/usr/bin/webgame-shell"},
        {"/games/a b", "\"/games/a b\""},
        {"/g/100%", "/g/100%%"},
        {"/g/%f x", "\"/g/%%f x\""},
        {"/g/say \"hi\"", "\"/g/say \\\"hi\\\"\""},
        {"/g/$HOME`id`", "\"/g/\\$HOME\\`id\\`\""},
        {"/g/back\\slash", "\"/g/back\\\\slash\""},
        {"/g/a;rm -rf ~", "\"/g/a;rm -rf ~\""},
        {"/g/it's", "\"/g/it's\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(execArgument(c.argument), c.expected) << c.argument;
}

TEST(LauncherEntry, TextEscapesEveryValueOnce) {
    LauncherEntry entry{u8"造梦西游 \\ 2", {"/usr/bin/webgame-shell", "/games/a\\b c"}, "/home/p/i con.png"};
    const std::string text = desktopEntryText(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(lineOf(text, "Type"), "Application");
    EXPECT_EQ(lineOf(text, "Name"), u8"造梦西游 \\\\ 2");
    // Quoting for the command line, then the string escape of the value.
    EXPECT_EQ(lineOf(text, "Exec"), "/usr/bin/webgame-shell \"/games/a\\\\\\\\b c\"");
    EXPECT_EQ(lineOf(text, "Icon"), "/home/p/i con.png");
    EXPECT_EQ(lineOf(text, "Categories"), "Game;");
}

TEST(LauncherEntry, UntrustedNamesCannotAddLines) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"a\nExec=evil", "a Exec=evil"},
        {"a\r\n[Desktop Action x]", "a  [Desktop Action x]"},
        {"tab\there", "tab here"},
        {"", "webgame-shell"},
        {"bad \xff\xfe utf-8", "webgame-shell"},
        {"\xed\xa0\x80 surrogate", "webgame-shell"},
        {" lead", "\\slead"},
    };
    for (const Case& c : cases) {
        const std::string text = desktopEntryText({c.name, {"/p"}, "/i.png"});
        EXPECT_EQ(lineOf(text, "Name"), c.expected);
        EXPECT_EQ(lineOf(text, "Exec"), "/p");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    }
}

TEST(LauncherEntry, CommandsThatCannotBeWrittenFaithfullyAreRefused) {
    EXPECT_EQ(desktopEntryText({"n", {"/p", "/games/a\nb"}, "/i.png"}), "");
    EXPECT_EQ(desktopEntryText({"n", {"/p", "/games/\xff"}, "/i.png"}), "");
    EXPECT_EQ(desktopEntryText({"n", {"/p"}, "/i\n.png"}), "");
    EXPECT_EQ(desktopEntryText({"n", {}, "/i.png"}), "");
}

TEST(LauncherEntry, OneFolderOneFileName) {
    EXPECT_EQ(launcherFileStem(""), "webgame-shell-game");
    EXPECT_EQ(launcherFileStem("/games/a"), launcherFileStem("/games/a"));
    EXPECT_NE(launcherFileStem("/games/a"), launcherFileStem("/games/b"));
    const std::string stem = launcherFileStem("/g/\n\"x y\xff");
    for (char ch : stem) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-') << stem;
}

// The menu command on a desktop with launcher folders, POSIX paths in a host folder.
class LauncherOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.path() + "/bin");
        std::filesystem::create_directories(root.path() + "/home/Desktop");
        std::filesystem::create_directories(root.path() + "/games/a b");
        std::ofstream(root.path() + "/games/a b/yxq.ini", std::ios::binary)
            << kSectionLine << "名称=造梦西游\r\n地址=http://game.test/\r\n";
        options.modulePath = root.path() + "/bin/webgame-shell";
        options.pathStyle = PathStyle{'/', false};
        options.start.arguments = {root.path() + "/games/a b"};
        options.launcherFolders = {root.path() + "/home/apps", root.path() + "/home/Desktop"};
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempRoot root;
    SimDesktop::Options options;
};

TEST_F(LauncherOnDisk, WritesTheGamesLauncherAndUpdatesItOnASecondClick) {
    SimDesktop sim(options);
    sim.pageIcons["http://game.test/"] = "page icon";
    const std::string stem = launcherFileStem(root.path() + "/games/a b");
    sim.then([&] { sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"}); });
    sim.then([&] {
        EXPECT_EQ(entries(root.path() + "/home/apps"),
                  (std::vector<std::string>{stem + ".desktop", stem + ".png"}));
        EXPECT_EQ(read(root.path() + "/home/apps/" + stem + ".png"), "page icon");
        const std::string text = read(root.path() + "/home/apps/" + stem + ".desktop");
        EXPECT_EQ(lineOf(text, "Name"), u8"造梦西游");
        EXPECT_EQ(lineOf(text, "Exec"), root.path() + "/bin/webgame-shell \"" + root.path() + "/games/a b\"");
        EXPECT_EQ(read(root.path() + "/home/Desktop/" + stem + ".desktop"), text);
        EXPECT_EQ(sim.executables,
                  std::vector<std::string>{root.path() + "/home/Desktop/" + stem + ".desktop"});
        // The page has lost its icon: ours, in the same files.
        sim.pageIcons.clear();
        sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"});
    });
    sim.then([&] {
        EXPECT_EQ(entries(root.path() + "/home/apps").size(), 2u);
        EXPECT_EQ(entries(root.path() + "/home/Desktop").size(), 1u);
        EXPECT_EQ(read(root.path() + "/home/apps/" + stem + ".png"), "program icon");
        EXPECT_TRUE(sim.messageBoxes.empty());
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
}

TEST_F(LauncherOnDisk, TheItemIsLastOfTheToolsAndLeavesTheFileAsItWas) {
    SimDesktop sim(options);
    sim.then([&] {
        const std::vector<MenuNode>& bar = sim.menuBar(mainWindow(sim));
        const auto tools =
            std::find_if(bar.begin(), bar.end(), [](const MenuNode& m) { return m.text == "实用工具"; });
        ASSERT_NE(tools, bar.end());
        ASSERT_GE(tools->children.size(), 2u);
        EXPECT_EQ(tools->children[tools->children.size() - 2].text, "网页静音");
        EXPECT_EQ(tools->children.back().text, "创建桌面快捷方式");
        EXPECT_EQ(tools->children.back().command, kDesktopLauncherItem);
        sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"});
    });
    sim.then([&] {
        EXPECT_EQ(read(root.path() + "/games/a b/yxq.ini"),
                  kSectionLine + "名称=造梦西游\r\n地址=http://game.test/\r\n");
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
}

TEST_F(LauncherOnDisk, ADefaultGameStartsTheProgramAloneAndAFailureIsSaid) {
    options.start.arguments.clear();
    options.launcherFolders.desktop.clear();
    SimDesktop sim(options);
    sim.readOnlyHostDirs.push_back(root.path() + "/home/apps");
    sim.then([&] { sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"}); });
    sim.then([&] {
        ASSERT_EQ(sim.messageBoxes.size(), 1u);
        EXPECT_EQ(sim.messageBoxes[0].text, "创建桌面快捷方式失败");
        sim.readOnlyHostDirs.clear();
        sim.chooseMenu(mainWindow(sim), {"实用工具", "创建桌面快捷方式"});
    });
    sim.then([&] {
        // Named after the program's folder, where this game's yxq.ini is.
        const std::string text =
            read(root.path() + "/home/apps/" + launcherFileStem(root.path() + "/bin") + ".desktop");
        EXPECT_EQ(lineOf(text, "Exec"), root.path() + "/bin/webgame-shell");
        EXPECT_EQ(lineOf(text, "Name"), u8"未设置名称");
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
}

}  // namespace
}  // namespace wgs
