// How far the program's route for a movie's network traffic reaches, by the
// page's host: the loopback and the private network stay out of reach of a
// page from the internet, whatever address form a target or a page uses.
#include "platform/flash_reach.h"

#include <gtest/gtest.h>

namespace wgs::flashreach {
namespace {

TEST(FlashReach, AddressesAreJudgedByWhereTheyLie) {
    struct Case {
        const char* address;
        Reach reach;
    };
    const Case cases[] = {
        {"127.0.0.1", Reach::Loopback},
        {"127.255.3.4", Reach::Loopback},
        {"0.0.0.0", Reach::Loopback},  // connecting to it reaches the machine itself
        {"::1", Reach::Loopback},
        {"::", Reach::Loopback},
        {"[::1]", Reach::Loopback},
        {"::ffff:127.0.0.1", Reach::Loopback},  // mapped IPv4 is judged as itself
        {"0:0:0:0:0:ffff:7f00:1", Reach::Loopback},
        {"10.1.2.3", Reach::Private},
        {"172.16.0.1", Reach::Private},
        {"172.31.255.255", Reach::Private},
        {"192.168.1.1", Reach::Private},
        {"169.254.169.254", Reach::Private},  // link-local, cloud metadata
        {"100.64.0.1", Reach::Private},
        {"0.1.2.3", Reach::Private},
        {"224.0.0.1", Reach::Private},
        {"255.255.255.255", Reach::Private},
        {"fd00::1", Reach::Private},
        {"fe80::1", Reach::Private},
        {"ff02::1", Reach::Private},
        {"::ffff:192.168.0.1", Reach::Private},
        {"172.15.0.1", Reach::Public},
        {"172.32.0.1", Reach::Public},
        {"100.128.0.1", Reach::Public},
        {"8.8.8.8", Reach::Public},
        {"2001:db8::1", Reach::Public},
        {"::ffff:8.8.8.8", Reach::Public},
    };
    for (const Case& c : cases) {
        auto bytes = parseAddress(c.address);
        ASSERT_TRUE(bytes.has_value()) << c.address;
        EXPECT_EQ(addressReach(*bytes), c.reach) << c.address;
    }
}

TEST(FlashReach, OnlyWellFormedLiteralsAreAddresses) {
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "0x7f.0.0.1",
                             "2130706433", "localhost", "::1::", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
                             ":1::2", "1::2:", "12345::", "fe80::1%eth0", "[::1", "::ffff:1.2.3", "g::1"}) {
        EXPECT_FALSE(parseAddress(text).has_value()) << text;
    }
    auto full = parseAddress("1:2:3:4:5:6:7:8");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ((*full)[15], 8);
}

TEST(FlashReach, APageReachesWhatItsOwnHostIsNearTo) {
    struct Case {
        const char* pageHost;
        Reach target;
        bool reached;
    };
    const Case cases[] = {
        // A page from the internet reaches the internet only, even where its
        // name is one the user's network resolves to itself.
        {"games.example.com", Reach::Public, true},
        {"games.example.com", Reach::Private, false},
        {"games.example.com", Reach::Loopback, false},
        {"router.lan", Reach::Private, false},
        {"8.8.8.8", Reach::Loopback, false},
        {"localhost.example.com", Reach::Loopback, false},
        // A page from the private network reaches it, not the machine itself.
        {"192.168.1.20", Reach::Private, true},
        {"192.168.1.20", Reach::Loopback, false},
        {"[fd00::2]", Reach::Private, true},
        // A page of the machine itself reaches everything.
        {"127.0.0.1", Reach::Loopback, true},
        {"127.0.0.1", Reach::Private, true},
        {"LOCALHOST", Reach::Loopback, true},
        {"game.localhost", Reach::Loopback, true},
        {"localhost.", Reach::Loopback, true},
        {"[::1]", Reach::Loopback, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mayReach(pageReach(c.pageHost), c.target), c.reached) << c.pageHost;
    }
}

}  // namespace
}  // namespace wgs::flashreach
