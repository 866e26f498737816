// Where yxq.ini and the web data live: the pure decisions, then the whole
// program started portable, installed and on a game folder.
#include "core/program_places.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_fixture.h"

namespace wgs {
namespace {

using namespace testing_support;

TEST(ProgramPlaces, GameFolderArgument) {
    struct Case {
        std::vector<std::string> arguments;
        std::string working;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "/home/p", ""},
        {{"/games/a"}, "/home/p", "/games/a"},
        {{"/games/a/"}, "/home/p", "/games/a"},
        {{"a b"}, "/home/p", "/home/p/a b"},
        {{"./x/../y//z/."}, "/home/p", "/home/p/y/z"},
        {{"../.."}, "/home", "/"},
        {{"--sync", "/games/a"}, "/", "/games/a"},
        {{"--", "-odd name"}, "/w", "/w/-odd name"},
        {{"", "/g"}, "/w", "/g"},
        {{"/g", "/h"}, "/w", "/g"},
        {{"rel"}, "", ""},
        {{"/g\xff\n\"%"}, "/w", "/g\xff\n\"%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gameFolderArgument(c.arguments, c.working, '/'), c.expected)
            << (c.arguments.empty() ? "(none)" : c.arguments.back());
    }
}

TEST(ProgramPlaces, InstalledDataFolderOnlyForABinFolder) {
    EXPECT_EQ(installedDataFolder("/usr/bin", '/'), "/usr/share/webgame-shell");
    EXPECT_EQ(installedDataFolder("/opt/w/bin/", '/'), "/opt/w/share/webgame-shell");
    EXPECT_EQ(installedDataFolder("/bin", '/'), "/share/webgame-shell");
    EXPECT_EQ(installedDataFolder("/home/p/build/gtk", '/'), "");
    EXPECT_EQ(installedDataFolder("/home/p/mybin", '/'), "");
    EXPECT_EQ(installedDataFolder("C:\\Games", '\\'), "");
}

TEST(ProgramPlaces, UserConfigFolder) {
    EXPECT_EQ(userConfigFolder("", "/home/p", '/'), "/home/p/.config/webgame-shell");
    EXPECT_EQ(userConfigFolder("", "/root/", '/'), "/root/.config/webgame-shell");
    EXPECT_EQ(userConfigFolder("/x/cfg/", "/home/p", '/'), "/x/cfg/webgame-shell");
    // A relative XDG_CONFIG_HOME is not a valid one.
    EXPECT_EQ(userConfigFolder("cfg", "/home/p", '/'), "/home/p/.config/webgame-shell");
    EXPECT_EQ(userConfigFolder("", "", '/'), "");
}

TEST(ProgramPlaces, DecideStartPlaces) {
    StartPlaces p = decideStartPlaces("/home/p/build", false, "", "/home/p/.config/webgame-shell", '/');
    EXPECT_EQ(p.configFolder, "/home/p/build");
    EXPECT_EQ(p.webDataFolder, "");
    p = decideStartPlaces("/usr/bin", true, "", "/home/p/.config/webgame-shell", '/');
    EXPECT_EQ(p.configFolder, "/home/p/.config/webgame-shell");
    EXPECT_EQ(p.webDataFolder, "");
    p = decideStartPlaces("/usr/bin", true, "/games/a", "/home/p/.config/webgame-shell", '/');
    EXPECT_EQ(p.configFolder, "/games/a");
    EXPECT_EQ(p.gameFolder, "/games/a");
    EXPECT_EQ(p.webDataFolder, "/games/a/web-data");
}

// The program with POSIX paths in a host folder: bin/ holds the program.
class PlacesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.path() + "/usr/bin");
        std::filesystem::create_directories(root.path() + "/home/p");
        options.modulePath = root.path() + "/usr/bin/webgame-shell";
        options.pathStyle = PathStyle{'/', false};
        options.start.home = root.path() + "/home/p";
        options.start.workingFolder = root.path() + "/home/p";
    }
    // Starts the program, sets the game's name through the settings file
    // first when given, and closes it.
    void runOnce() {
        SimDesktop sim(options);
        sim.then([&] { sim.closeBox(mainWindow(sim)); });
        EXPECT_EQ(runProgramOn(sim), 0);
        webData = sim.webDataFolder;
    }
    bool exists(const std::string& rel) { return std::filesystem::exists(root.path() + rel); }

    TempRoot root;
    SimDesktop::Options options;
    std::string webData;
};

TEST_F(PlacesOnDisk, PortableProgramKeepsItsFileBesideItself) {
    runOnce();
    EXPECT_TRUE(exists("/usr/bin/yxq.ini"));
    EXPECT_FALSE(exists("/home/p/.config"));
    EXPECT_EQ(webData, "");
}

TEST_F(PlacesOnDisk, InstalledProgramWritesOnlyIntoTheUsersConfiguration) {
    std::filesystem::create_directories(root.path() + "/usr/share/webgame-shell");
    runOnce();
    EXPECT_TRUE(exists("/home/p/.config/webgame-shell/yxq.ini"));
    EXPECT_FALSE(exists("/usr/bin/yxq.ini"));
    EXPECT_EQ(webData, "");

    // XDG_CONFIG_HOME, where set, is the configuration folder; the same
    // bytes are written there.
    options.start.configHome = root.path() + "/cfg";
    runOnce();
    EXPECT_TRUE(exists("/cfg/webgame-shell/yxq.ini"));
    std::ifstream a(root.path() + "/cfg/webgame-shell/yxq.ini", std::ios::binary);
    std::ifstream b(root.path() + "/home/p/.config/webgame-shell/yxq.ini", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
    EXPECT_FALSE(exists("/usr/bin/yxq.ini"));
}

TEST_F(PlacesOnDisk, GameFolderHoldsItsOwnFileAndWebData) {
    std::filesystem::create_directories(root.path() + "/usr/share/webgame-shell");
    std::filesystem::create_directories(root.path() + "/home/p/games/a");
    std::ofstream(root.path() + "/home/p/games/a/yxq.ini", std::ios::binary)
        << kSectionLine << "名称=游戏甲\r\n";
    options.start.arguments = {"games/a"};
    SimDesktop sim(options);
    sim.then([&] {
        EXPECT_EQ(sim.caption(mainWindow(sim)), "游戏甲   V1.3");
        sim.closeBox(mainWindow(sim));
    });
    EXPECT_EQ(runProgramOn(sim), 0);
    EXPECT_EQ(sim.webDataFolder, root.path() + "/home/p/games/a/web-data");
    std::ifstream in(root.path() + "/home/p/games/a/yxq.ini", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(bytes.find("名称=游戏甲"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n"), bytes.rfind("\r\n"));  // the window's place was written too
    EXPECT_FALSE(exists("/home/p/.config"));
    EXPECT_FALSE(exists("/usr/bin/yxq.ini"));

    // A game folder that is not there yet is made, as a new game.
    options.start.arguments = {root.path() + "/home/p/games/new"};
    runOnce();
    EXPECT_TRUE(exists("/home/p/games/new/yxq.ini"));
}

}  // namespace
}  // namespace wgs
