// A game's Flash saves between the emulator's storage and files: the .sol
// check, base64 and the mapping of storage keys to paths and back, with keys
// and folders made to escape.
#include "browsing/game_saves.h"

#include <gtest/gtest.h>

namespace wgs::saves {
namespace {

std::string be32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A save named `name` holding `level` = 7 (AMF0), with the length given or the right one.
std::string sol(const std::string& name, long length = -1, std::uint32_t format = 0) {
    std::string body = std::string("TCSO") + std::string("\x00\x04\x00\x00\x00\x00", 6);
    body += static_cast<char>(name.size() >> 8);
    body += static_cast<char>(name.size() & 0xFF);
    body += name + be32(format);
    body += std::string("\x00\x05level\x00\x40\x1c\x00\x00\x00\x00\x00\x00\x00", 17);
    return std::string("\x00\xBF", 2) +
           be32(length < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(length)) +
           body;
}

TEST(GameSaves, SharedObjectFilesAreCheckedWhole) {
    const std::string good = sol("save");
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    std::string badMark = good;
    badMark[1] = '\xBE';
    std::string badTag = good;
    badTag[6] = 't';
    std::string badFixed = good;
    badFixed[11] = '\x03';
    std::string longName = good;
    longName[17] = '\x40';
    const Case cases[] = {
        {"a save", good, true},
        {"an AMF3 save", sol("save", -1, 3), true},
        {"empty", "", false},
        {"text", "level=7\n", false},
        {"other mark", badMark, false},
        {"length short of the file", sol("save", static_cast<long>(good.size()) - 7), false},
        {"length past the file", sol("save", static_cast<long>(good.size())), false},
        {"cut off", good.substr(0, good.size() - 3), false},
        {"bytes after it", good + "x", false},
        {"other tag", badTag, false},
        {"other fixed bytes", badFixed, false},
        {"name past the end", longName, false},
        {"no name", sol(""), false},
        {"unknown data format", sol("save", -1, 2), false},
        {"header only", good.substr(0, 18), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSharedObjectFile(c.bytes), c.valid) << c.what;
}

TEST(GameSaves, Base64RoundTripsAndRefusesWhatIsNotCanonical) {
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                     std::string("foob"), all, sol("save")}) {
        std::string back;
        ASSERT_TRUE(base64Decode(base64Encode(bytes), back));
        EXPECT_EQ(back, bytes);
    }
    EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(base64Encode(std::string("\xFB\xFF", 2)), "+/8=");
    std::string out;
    for (const char* bad :
         {"Zm9", "Zm9vYg=", "Zm9vY===", "Zm=vYg==", "Zm9v\nYg==", "Zm9vYh==", "Zm9vYmE=Zm9v", "Zm9*"}) {
        EXPECT_FALSE(base64Decode(bad, out)) << bad;
    }
}

TEST(GameSaves, KeysMapToPathsInsideTheFolderOnly) {
    struct Case {
        std::string key;
        std::vector<std::string> parts;  // empty: refused
    };
    const Case cases[] = {
        {"www.example.com/flash/game.swf/save", {"www.example.com", "flash", "game.swf", "save.sol"}},
        // As the emulator wrote it for a local game's movie.
        {"62ddf95135662a44d60771490971e296/flushed.swf/flushed",
         {"62ddf95135662a44d60771490971e296", "flushed.swf", "flushed.sol"}},
        {"www.example.com//flash//game.swf/save", {"www.example.com", "flash", "game.swf", "save.sol"}},
        {"localhost/a b/游戏.swf/存档", {"localhost", "a b", "游戏.swf", "存档.sol"}},
        {"host/game.swf/#slot/1", {"host", "game.swf", "#slot", "1.sol"}},
        {"host/../../.bashrc/x", {}},
        {"host/game.swf/..", {}},
        {"../game.swf/save", {}},
        {"host/c:/save", {}},
        {"host/a\\..\\..\\b/save", {}},
        {"host/game.swf/a\nb", {}},
        {"host/save", {}},
        {"ruffle-config", {}},
        {"", {}},
        {"host/game.swf/" + std::string(300, 'x'), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        EXPECT_EQ(keyToPath(c.key, parts), !c.parts.empty()) << c.key;
        if (!c.parts.empty()) {
            EXPECT_EQ(parts, c.parts) << c.key;
        }
    }
}

TEST(GameSaves, PathsOfEitherLayoutMapToTheEmulatorsKeys) {
    struct Case {
        std::vector<std::string> parts;
        std::string key;  // empty: refused
    };
    const Case cases[] = {
        {{"www.example.com", "flash", "game.swf", "save.sol"}, "www.example.com/flash/game.swf/save"},
        {{"K7QX2M9A", "www.example.com", "game.swf", "save.sol"}, "www.example.com/game.swf/save"},
        {{"localhost", "game.swf", "#slot", "1.sol"}, "localhost/game.swf/#slot/1"},
        {{"host", "game.swf", "save.txt"}, ""},
        {{"host", "save.sol"}, ""},
        {{"K7QX2M9A", "save.sol"}, ""},
        {{"host", "..", "save.sol"}, ""},
        {{"host", "game.swf", ".sol"}, ""},
    };
    for (const Case& c : cases) {
        std::string key;
        const bool mapped = pathToKey(c.parts, key);
        if (c.key.empty()) {
            EXPECT_FALSE(mapped) << c.parts.back();
        } else {
            EXPECT_TRUE(mapped) << c.key;
            EXPECT_EQ(key, c.key);
            std::vector<std::string> back;
            ASSERT_TRUE(keyToPath(key, back));
        }
    }
}

}  // namespace
}  // namespace wgs::saves
