#include "platform/flash_socket_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace wgs::socketrules {
namespace {

TEST(FlashSocketRules, HostNamesAPageMayHandTheBridge) {
    struct Case {
        const char* host;
        bool taken;
    };
    const Case cases[] = {
        {"game.example.com", true},
        {"127.0.0.1", true},
        {"::1", true},
        {"a-b.c", true},
        {"", false},
        {".example", false},
        {"-example", false},
        {"[::1]", false},
        {"fe80::1%eth0", false},
        {"game example", false},
        {"game\nexample", false},
        {"game/example", false},
        {"g\xc3\xa4me.example", false},
        {"host:80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSocketHostName(c.host), c.taken) << c.host;
    EXPECT_TRUE(isSocketHostName(std::string(253, 'a')));
    EXPECT_FALSE(isSocketHostName(std::string(254, 'a')));
}

// The remembered file: what is read back, what is skipped, what is written.
TEST(FlashSocketRules, RememberedPairsReadOnlyWholeLinesTheyWouldWrite) {
    RememberedPairs pairs;
    pairs.read(
        "http://game.example game.example 5000\n"
        "http://game.example 10.0.0.2 843\n"
        "http://other.example game.example 5000\n"
        "http://game.example game.example 05000\n"  // not as the program writes a port
        "http://game.example game.example 70000\n"  // no port
        "http://game.example bad/host 5000\n"       // no host name
        "http://game.example game.example\n"        // a field missing
        "http://game.example game.example 1 2\n"    // a field too many
        "http://game.example game.example 6000");   // the last line, cut short of its end
    EXPECT_EQ(pairs.of("http://game.example"),
              (std::vector<std::pair<std::string, int>>{
                  {"10.0.0.2", 843}, {"game.example", 5000}, {"game.example", 6000}}));
    EXPECT_EQ(pairs.of("http://nothing.example").size(), 0u);
    // A new pair gives its line; a known one, or one that could not be read
    // back, gives none.
    EXPECT_EQ(pairs.add("http://game.example", "game.example", 7000),
              "http://game.example game.example 7000\n");
    EXPECT_EQ(pairs.add("http://game.example", "game.example", 7000), "");
    EXPECT_EQ(pairs.add("http://game.example", "game.example", 5000), "");
    EXPECT_EQ(pairs.add("http://a b", "game.example", 7000), "");
    EXPECT_EQ(pairs.add("", "game.example", 7000), "");
    EXPECT_EQ(pairs.add("http://game.example", "bad host", 7000), "");
    EXPECT_EQ(pairs.add("http://game.example", "game.example", 0), "");
}

TEST(FlashSocketRules, RememberedPairsStopAtTheirBound) {
    RememberedPairs pairs;
    std::string text;
    for (std::size_t i = 0; i < RememberedPairs::kMaxEntries + 10; ++i)
        text += "http://game.example h" + std::to_string(i) + ".example 80\n";
    pairs.read(text);
    EXPECT_EQ(pairs.of("http://game.example").size(), RememberedPairs::kMaxEntries);
    EXPECT_EQ(pairs.add("http://game.example", "new.example", 80), "") << "written beyond the bound";
}

}  // namespace
}  // namespace wgs::socketrules
