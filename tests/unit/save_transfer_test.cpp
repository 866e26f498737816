// Moving a game's saves on the simulated desktop: the menu items, an export
// read back into a fresh profile, the stand-alone player's folder, the
// question before a save is replaced, and what a damaged file, a folder of
// every site's saves, a folder too large or a page's hostile keys may not do.
#include "browsing/save_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "browsing/game_saves.h"
#include "browsing/menu_bar.h"
#include "program_fixture.h"

namespace wgs {
namespace {

using namespace testing_support;

std::string be32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::string sol(const std::string& name, char level) {
    std::string body = std::string("TCSO") + std::string("\x00\x04\x00\x00\x00\x00", 6);
    body += std::string{'\0', static_cast<char>(name.size())} + name + be32(0);
    body += std::string("\x00\x05level\x00\x40", 9) + level + std::string(6, '\0') + '\0';
    return std::string("\x00\xBF", 2) + be32(static_cast<std::uint32_t>(body.size())) + body;
}

const std::string kKey = "www.example.com/flash/game.swf/save";

// A valid save of exactly `size` bytes: the header, then data of no meaning,
// which is all the checks of a save look at.
std::string solOfSize(const std::string& name, std::size_t size) {
    std::string bytes = sol(name, 1);
    bytes.resize(size, '\0');
    const std::string length = be32(static_cast<std::uint32_t>(size - 6));
    bytes.replace(2, 4, length);
    return bytes;
}

class SavesOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.path() + "/bin");
        std::filesystem::create_directories(root.path() + "/game");
        std::ofstream(root.path() + "/game/yxq.ini", std::ios::binary)
            << kSectionLine << "名称=造梦西游\r\n地址=http://game.test/\r\n";
        options.modulePath = root.path() + "/bin/webgame-shell";
        options.pathStyle = PathStyle{'/', false};
        options.start.arguments = {root.path() + "/game"};
    }
    void write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> filesUnder(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs the program with its page holding `storage`, choosing `item` with
    // `folder` as the chosen one and `answers` to its questions.
    void runWith(SimDesktop& sim, const char* item, const std::string& folder,
                 std::vector<bool> answers = {}) {
        sim.movesGameSaves = true;
        if (sim.movieHosts.empty()) sim.movieHosts = shown;
        sim.folderChoices = {folder};
        sim.yesNoAnswers = std::move(answers);
        sim.then([&sim, item] { sim.chooseMenu(mainWindow(sim), {"实用工具", item}); });
        sim.then([&sim] { sim.closeBox(mainWindow(sim)); });
        EXPECT_EQ(runProgramOn(sim), 0);
    }

    TempRoot root;
    SimDesktop::Options options;
    // The page of game.test showing movies of two hosts, unless a test says otherwise.
    std::vector<std::string> shown = {"game.test", "www.example.com", "localhost"};
};

TEST_F(SavesOnDisk, TheItemsComeBeforeTheLauncherWhereTheBackendCanMoveSaves) {
    options.launcherFolders = {root.path() + "/apps", ""};
    for (bool moves : {false, true}) {
        SimDesktop sim(options);
        sim.movesGameSaves = moves;
        std::vector<std::string> texts;
        sim.then([&] {
            for (const MenuNode& m : sim.menuBar(mainWindow(sim))) {
                if (m.text != "实用工具") continue;
                for (const MenuNode& c : m.children) texts.push_back(c.text);
                if (moves) {
                    EXPECT_EQ(m.children[m.children.size() - 3].command, kExportSavesItem);
                    EXPECT_EQ(m.children[m.children.size() - 2].command, kImportSavesItem);
                }
            }
            sim.closeBox(mainWindow(sim));
        });
        EXPECT_EQ(runProgramOn(sim), 0);
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts.back(), "创建桌面快捷方式");
        if (moves) {
            EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end() - 1),
                      (std::vector<std::string>{"网页静音", "导出游戏存档", "导入游戏存档"}));
        } else {
            EXPECT_EQ(texts[texts.size() - 2], "网页静音");
        }
    }
}

TEST_F(SavesOnDisk, AnExportImportedIntoAFreshProfileGivesTheGameTheSameSaves) {
    const std::string folder = root.path() + "/backup";
    std::filesystem::create_directories(folder);
    {
        SimDesktop sim(options);
        sim.pageStorage = {
            {kKey, saves::base64Encode(sol("save", 7))},
            {"localhost/a/b.swf/#slot/1", saves::base64Encode(sol("#slot/1", 3))},
            // What a page may write: keys that climb out, items that are not saves.
            {"www.example.com/../../../escaped/x", saves::base64Encode(sol("x", 1))},
            {"../escaped/game.swf/x", saves::base64Encode(sol("x", 1))},
            {"www.example.com/flash/game.swf/notes", saves::base64Encode("level=7")},
            {"www.example.com/flash/game.swf/junk", "not base64!"},
            {"settings", "{}"},
        };
        runWith(sim, "导出游戏存档", folder);
        ASSERT_EQ(sim.messageBoxes.size(), 1u);
        EXPECT_EQ(sim.messageBoxes[0].text, "已导出 2 个存档。");
    }
    EXPECT_EQ(filesUnder(root.path()),
              (std::vector<std::string>{"backup/#SharedObjects/localhost/a/b.swf/#slot/1.sol",
                                        "backup/#SharedObjects/www.example.com/flash/game.swf/save.sol",
                                        "game/yxq.ini"}));
    EXPECT_EQ(read(folder + "/#SharedObjects/www.example.com/flash/game.swf/save.sol"), sol("save", 7));

    // A second export into the same folder asks first; No leaves the files.
    {
        SimDesktop sim(options);
        sim.pageStorage = {{kKey, saves::base64Encode(sol("save", 9))}};
        runWith(sim, "导出游戏存档", folder, {false});
        EXPECT_EQ(sim.questions.size(), 1u);
        EXPECT_EQ(read(folder + "/#SharedObjects/www.example.com/flash/game.swf/save.sol"), sol("save", 7));
    }

    SimDesktop fresh(options);
    runWith(fresh, "导入游戏存档", folder);
    EXPECT_TRUE(fresh.questions.empty());
    EXPECT_EQ(fresh.pageStorage, (std::map<std::string, std::string>{
                                     {kKey, saves::base64Encode(sol("save", 7))},
                                     {"localhost/a/b.swf/#slot/1", saves::base64Encode(sol("#slot/1", 3))}}));
    // The game reads them at its next load.
    EXPECT_EQ(fresh.reloads, 1);
}

TEST_F(SavesOnDisk, ThePlayersOwnFolderImportsAndASaveThereIsReplacedOnlyWhenThePlayerSaysSo) {
    const std::string player = root.path() + "/home/.macromedia/Flash_Player/#SharedObjects";
    write(player + "/K7QX2M9A/www.example.com/flash/game.swf/save.sol", sol("save", 5));
    write(player + "/K7QX2M9A/www.example.com/flash/game.swf/readme.txt", "not a save");
    const std::string older = saves::base64Encode(sol("save", 2));
    for (bool yes : {false, true}) {
        SimDesktop sim(options);
        sim.pageStorage = {{kKey, older}};
        runWith(sim, "导入游戏存档", player, {yes});
        ASSERT_EQ(sim.questions.size(), 1u);
        EXPECT_EQ(sim.pageStorage.at(kKey), yes ? saves::base64Encode(sol("save", 5)) : older);
        EXPECT_EQ(sim.storageWrites, yes ? 1 : 0);
    }
}

TEST_F(SavesOnDisk, ADamagedSaveIsRefusedAndNothingChanges) {
    const std::string folder = root.path() + "/backup";
    write(folder + "/#SharedObjects/www.example.com/flash/game.swf/save.sol", sol("save", 5));
    std::string damaged = sol("other", 5);
    damaged.resize(damaged.size() - 4);
    write(folder + "/#SharedObjects/www.example.com/flash/game.swf/other.sol", damaged);
    SimDesktop sim(options);
    const std::map<std::string, std::string> before = {{kKey, saves::base64Encode(sol("save", 2))}};
    sim.pageStorage = before;
    runWith(sim, "导入游戏存档", folder, {true});
    ASSERT_EQ(sim.messageBoxes.size(), 1u);
    EXPECT_EQ(sim.messageBoxes[0].text, "所选文件夹中有不是有效 Flash 存档的 .sol 文件，没有导入任何存档。");
    EXPECT_TRUE(sim.questions.empty());
    EXPECT_EQ(sim.pageStorage, before);
    EXPECT_EQ(sim.storageWrites, 0);
    EXPECT_EQ(sim.reloads, 0);
}

TEST_F(SavesOnDisk, StorageThatCannotBeReadOrWrittenIsSaid) {
    const std::string folder = root.path() + "/backup";
    write(folder + "/#SharedObjects/www.example.com/flash/game.swf/save.sol", sol("save", 5));
    struct Case {
        const char* item;
        bool reads;
        bool hosts;  // the page's hosts can be read
        const char* said;
        int reloads;
    };
    const Case cases[] = {
        {"导出游戏存档", false, true, "无法读取当前游戏的存档。", 0},
        {"导出游戏存档", true, false, "无法读取当前游戏的存档。", 0},
        {"导入游戏存档", false, true, "无法读取当前游戏的存档，没有导入任何存档。", 0},
        {"导入游戏存档", true, false, "无法读取当前游戏的存档，没有导入任何存档。", 0},
        // The page comes back after a write that failed: its movies were stopped for it.
        {"导入游戏存档", true, true, "存档未能导入。", 1},
    };
    for (const Case& c : cases) {
        SimDesktop sim(options);
        sim.pageStorage.clear();
        sim.failStorageReads = !c.reads;
        sim.failMovieHosts = !c.hosts;
        sim.failStorageWrites = true;
        runWith(sim, c.item, folder);
        ASSERT_EQ(sim.messageBoxes.size(), 1u) << c.said;
        EXPECT_EQ(sim.messageBoxes[0].text, c.said);
        EXPECT_TRUE(sim.pageStorage.empty());
        EXPECT_EQ(sim.reloads, c.reloads) << c.said;
    }
    EXPECT_EQ(filesUnder(folder).size(), 1u);
}

TEST_F(SavesOnDisk, ImportTakesOnlyTheSavesOfTheHostsThePageShows) {
    // The stand-alone player's folder holds every site's saves, a login of
    // another site among them.
    const std::string player = root.path() + "/home/.macromedia/Flash_Player/#SharedObjects";
    const std::string keys[] = {kKey, "game.test/game.swf/slot", "victim.test/game.swf/login",
                                "victim.test/lobby.swf/token"};
    for (const std::string& key : keys) {
        std::vector<std::string> parts;
        ASSERT_TRUE(saves::keyToPath(key, parts));
        std::string path = player + "/K7QX2M9A";
        for (const std::string& part : parts) path += "/" + part;
        write(path, sol(parts.back(), 3));
    }
    struct Case {
        std::vector<std::string> shown;
        std::vector<std::string> taken;
        const char* said;
    };
    const Case cases[] = {
        // Every save is the page's: today's message, word for word.
        {{"game.test", "www.example.com", "victim.test"},
         {keys[0], keys[1], keys[2], keys[3]},
         "已导入 4 个存档。"},
        {{"game.test", "www.example.com"},
         {keys[0], keys[1]},
         "已导入 2 个存档；另有 2 个存档属于其他网站，未导入。"},
        // The page's own host counts as any other: here it shows no movie of it.
        {{"www.example.com"}, {keys[0]}, "已导入 1 个存档；另有 3 个存档属于其他网站，未导入。"},
        // As the key begins: a host is never matched by a part or another case of it.
        {{"example.com", "game.test.evil", "VICTIM.TEST"},
         {},
         "所选文件夹中的 4 个存档都属于其他网站，没有导入任何存档。"},
    };
    for (const Case& c : cases) {
        SimDesktop sim(options);
        sim.movieHosts = c.shown;
        runWith(sim, "导入游戏存档", player);
        ASSERT_EQ(sim.messageBoxes.size(), 1u) << c.said;
        EXPECT_EQ(sim.messageBoxes[0].text, c.said);
        std::map<std::string, std::string> want;
        for (const std::string& key : c.taken) {
            want[key] = saves::base64Encode(sol(key.substr(key.rfind('/') + 1) + ".sol", 3));
        }
        EXPECT_EQ(sim.pageStorage, want) << c.said;
        EXPECT_EQ(sim.storageWrites, c.taken.empty() ? 0 : 1) << c.said;
        EXPECT_EQ(sim.reloads, c.taken.empty() ? 0 : 1) << c.said;
        // Other sites' saves are not even read.
        const bool victimShown = std::find(c.shown.begin(), c.shown.end(), "victim.test") != c.shown.end();
        for (const std::string& line : sim.log) {
            if (!victimShown && line.find("readFile") != std::string::npos) {
                EXPECT_EQ(line.find("victim.test"), std::string::npos) << c.said << ": " << line;
            }
        }
    }

    // Nor does a damaged save of another site stop the page's own.
    write(player + "/K7QX2M9A/victim.test/game.swf/broken.sol", "not a save");
    SimDesktop sim(options);
    sim.movieHosts = {"game.test"};
    runWith(sim, "导入游戏存档", player);
    ASSERT_EQ(sim.messageBoxes.size(), 1u);
    EXPECT_EQ(sim.messageBoxes[0].text, "已导入 1 个存档；另有 4 个存档属于其他网站，未导入。");
}

TEST_F(SavesOnDisk, ExportWritesOnlyTheSavesOfTheHostsThePageShows) {
    // What a page of game.test may have written: a save of a site it does not
    // show, planted for the player's backup, beside its own saves.
    const std::map<std::string, std::string> storage = {
        {kKey, saves::base64Encode(sol("save", 7))},
        {"game.test/game.swf/slot", saves::base64Encode(sol("slot", 2))},
        {"victim.test/game.swf/login", saves::base64Encode(sol("login", 1))},
        {"victim.test.evil/game.swf/login", saves::base64Encode(sol("login", 1))},
    };
    struct Case {
        std::vector<std::string> shown;
        std::vector<std::string> files;
        const char* said;
    };
    const Case cases[] = {
        {{"game.test", "www.example.com"},
         {"game.test/game.swf/slot.sol", "www.example.com/flash/game.swf/save.sol"},
         "已导出 2 个存档。"},
        {{"elsewhere.test"}, {}, "当前游戏没有可导出的存档。"},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string folder = root.path() + "/backup" + std::to_string(run++);
        std::filesystem::create_directories(folder);
        SimDesktop sim(options);
        sim.pageStorage = storage;
        sim.movieHosts = c.shown;
        runWith(sim, "导出游戏存档", folder);
        ASSERT_EQ(sim.messageBoxes.size(), 1u) << c.said;
        EXPECT_EQ(sim.messageBoxes[0].text, c.said);
        std::vector<std::string> want;
        for (const std::string& file : c.files) want.push_back("#SharedObjects/" + file);
        EXPECT_EQ(filesUnder(folder), want) << c.said;
    }
}

TEST_F(SavesOnDisk, AFolderLargerThanAGameCanHoldIsRefusedWithoutBeingReadWhole) {
    const std::size_t most = saves::kMaxImportBytes;
    struct Case {
        std::vector<std::size_t> sizes;  // of the page's saves
        bool taken;
    };
    const Case cases[] = {
        {{most}, true},
        {{most + 1}, false},
        {{1000, most - 1000}, true},
        {{1000, most - 999}, false},
        // Another site's save is not counted, however large.
        {{most, 0}, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string folder = root.path() + "/large" + std::to_string(run++);
        const std::string place = folder + "/#SharedObjects/www.example.com/flash/game.swf";
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            if (c.sizes[i] == 0) {
                write(folder + "/#SharedObjects/victim.test/game.swf/big.sol", solOfSize("big", most + 1));
            } else {
                write(place + "/save" + std::to_string(i) + ".sol", solOfSize("save", c.sizes[i]));
            }
        }
        SimDesktop sim(options);
        const std::map<std::string, std::string> before = {{kKey, saves::base64Encode(sol("save", 2))}};
        sim.pageStorage = before;
        runWith(sim, "导入游戏存档", folder);
        ASSERT_EQ(sim.messageBoxes.size(), 1u) << run;
        if (c.taken) {
            EXPECT_EQ(sim.storageWrites, 1) << run;
            EXPECT_EQ(sim.pageStorage.size(), before.size() + c.sizes.size() - (c.sizes.back() == 0 ? 1 : 0))
                << run;
        } else {
            EXPECT_EQ(sim.messageBoxes[0].text,
                      "所选文件夹中的存档共超过 10 MB，超出了游戏存档的上限，没有导入任何存档。");
            EXPECT_EQ(sim.pageStorage, before) << run;
            EXPECT_EQ(sim.storageWrites, 0) << run;
            EXPECT_EQ(sim.reloads, 0) << run;
        }
    }
}

}  // namespace
}  // namespace wgs
