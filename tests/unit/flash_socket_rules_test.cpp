#include <gtest/gtest.h>

#include <string>

#include "platform/flash/socket_rules.h"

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

// One text per port, wherever a port is read: a page's request and a line
// of the remembered file alike.
TEST(FlashSocketRules, PortsAreReadOnlyAsTheProgramWritesThem) {
    struct Case {
        const char* text;
        int port;
    };
    const Case cases[] = {{"1", 1},     {"843", 843},  {"65535", 65535}, {"0", 0},   {"05000", 0},
                          {"65536", 0}, {"", 0},       {"-1", 0},        {"+80", 0}, {"8 0", 0},
                          {"80a", 0},   {"123456", 0}, {"0x50", 0}};
    for (const Case& c : cases) EXPECT_EQ(portOf(c.text), c.port) << c.text;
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

// What hosts answered: a policy for the run, none for a while; and a page that
// makes up addresses, or servers with large policies, push out the oldest
// answers instead of growing the memory.
TEST(FlashSocketRules, PolicyAnswersExpireWithoutAPolicyAndStayBounded) {
    const auto policy = flashpolicy::parsePolicy(
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>");
    ASSERT_TRUE(policy);
    PolicyAnswers answers(1000);
    answers.remember("10.0.0.1", 843, policy, 0);
    answers.remember("10.0.0.2", 843, std::nullopt, 0);
    EXPECT_TRUE(answers.find("10.0.0.1", 843, 5000));
    EXPECT_TRUE(answers.find("10.0.0.2", 843, 1000));
    EXPECT_FALSE(answers.find("10.0.0.2", 843, 1001)) << "no policy is asked again after a while";
    EXPECT_FALSE(answers.find("10.0.0.1", 844, 0));

    for (int i = 0; i < static_cast<int>(PolicyAnswers::kMaxEntries) + 100; ++i)
        answers.remember("10.0.1." + std::to_string(i), 843, std::nullopt, 10 + i);
    EXPECT_EQ(answers.size(), PolicyAnswers::kMaxEntries);
    EXPECT_FALSE(answers.find("10.0.0.1", 843, 10)) << "the oldest stays";
    EXPECT_TRUE(answers.find("10.0.1.4195", 843, 4200)) << "the newest is gone";

    // Policies of the largest size a server may send, each of many grants.
    std::string large = "<cross-domain-policy>";
    while (large.size() < flashpolicy::kMaxPolicyBytes - 100)
        large += "<allow-access-from domain=\"a\" to-ports=\"1,2,3\"/>";
    large += "</cross-domain-policy>";
    const auto big = flashpolicy::parsePolicy(large);
    ASSERT_TRUE(big);
    PolicyAnswers bigAnswers(1000);
    for (int port = 1; port <= 1000; ++port) bigAnswers.remember("10.0.0.3", port, big, port);
    EXPECT_LE(bigAnswers.bytes(), PolicyAnswers::kMaxBytes);
    EXPECT_GT(bigAnswers.bytes(), PolicyAnswers::kMaxBytes / 2);
    EXPECT_TRUE(bigAnswers.find("10.0.0.3", 1000, 1000));
    EXPECT_FALSE(bigAnswers.find("10.0.0.3", 1, 1000));
}

}  // namespace
}  // namespace wgs::socketrules
