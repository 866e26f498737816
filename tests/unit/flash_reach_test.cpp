// How far the program's route for a movie's network traffic reaches, by the
// page's host: the loopback and the private network stay out of reach of a
// page from the internet, whatever address form a target or a page uses.
#include <gtest/gtest.h>

#include "platform/flash/reach.h"

namespace wgs::flashreach {
namespace {

TEST(FlashReach, AddressesAreJudgedByWhereTheyLie) {
    struct Case {
        const char* address;
        Reach reach;
    };
    const Case cases[] = {
        // The machine itself.
        {"127.0.0.1", Reach::Loopback},
        {"127.255.3.4", Reach::Loopback},
        {"0.0.0.0", Reach::Loopback},  // connecting to it reaches the machine itself
        {"::1", Reach::Loopback},
        {"::", Reach::Loopback},
        {"[::1]", Reach::Loopback},

        // IPv4 blocks that are not globally reachable, at their edges.
        {"0.1.2.3", Reach::Private},
        {"10.1.2.3", Reach::Private},
        {"100.64.0.1", Reach::Private},
        {"100.127.255.255", Reach::Private},
        {"169.254.169.254", Reach::Private},  // link-local, cloud metadata
        {"172.16.0.1", Reach::Private},
        {"172.31.255.255", Reach::Private},
        {"192.0.0.1", Reach::Private},
        {"192.0.0.8", Reach::Private},
        {"192.0.0.170", Reach::Private},
        {"192.0.2.1", Reach::Private},
        {"192.88.99.1", Reach::Private},
        {"192.168.1.1", Reach::Private},
        {"198.18.0.1", Reach::Private},
        {"198.19.255.255", Reach::Private},
        {"198.51.100.7", Reach::Private},
        {"203.0.113.9", Reach::Private},
        {"224.0.0.1", Reach::Private},
        {"239.255.255.250", Reach::Private},
        {"240.0.0.1", Reach::Private},
        {"255.255.255.255", Reach::Private},
        // Beside them, and the special blocks that are globally reachable.
        {"8.8.8.8", Reach::Public},
        {"100.63.255.255", Reach::Public},
        {"100.128.0.1", Reach::Public},
        {"169.253.255.255", Reach::Public},
        {"172.15.0.1", Reach::Public},
        {"172.32.0.1", Reach::Public},
        {"192.0.0.9", Reach::Public},
        {"192.0.0.10", Reach::Public},
        {"192.0.1.1", Reach::Public},
        {"192.31.196.1", Reach::Public},
        {"192.52.193.1", Reach::Public},
        {"192.88.98.255", Reach::Public},
        {"192.175.48.1", Reach::Public},
        {"198.17.255.255", Reach::Public},
        {"198.20.0.1", Reach::Public},
        {"223.255.255.255", Reach::Public},

        // IPv6 blocks that are not globally reachable, and space not given
        // out for unicast.
        {"fd00::1", Reach::Private},
        {"fe80::1", Reach::Private},
        {"fec0::1", Reach::Private},
        {"ff02::1", Reach::Private},
        {"ff0e::1", Reach::Private},
        {"100::1", Reach::Private},
        {"100:0:0:1::1", Reach::Private},
        {"2001:2::1", Reach::Private},   // benchmarking
        {"2001:10::1", Reach::Private},  // the first overlay identifiers, given up
        {"2001:1::4", Reach::Private},
        {"2001:1ff::1", Reach::Private},
        {"2001:db8::1", Reach::Private},
        {"3fff::1", Reach::Private},
        {"3fff:fff::1", Reach::Private},
        {"5f00::1", Reach::Private},
        {"4000::1", Reach::Private},
        {"::ffff:0:127.0.0.1", Reach::Private},  // no system takes it back to IPv4
        // Global unicast, and the globally reachable services among the
        // protocol assignments.
        {"2001:4860:4860::8888", Reach::Public},
        {"2606:4700::1111", Reach::Public},
        {"2001:200::1", Reach::Public},
        {"3fff:1000::1", Reach::Public},
        {"2001:1::1", Reach::Public},
        {"2001:1::2", Reach::Public},
        {"2001:1::3", Reach::Public},
        {"2001:3::1", Reach::Public},
        {"2001:4:112::1", Reach::Public},
        {"2001:20::1", Reach::Public},
        {"2001:2f:ffff::1", Reach::Public},
        {"2001:30::1", Reach::Public},
        {"2620:4f:8000::1", Reach::Public},

        // Addresses that carry an IPv4 address go where it goes.
        {"::ffff:127.0.0.1", Reach::Loopback},  // mapped
        {"0:0:0:0:0:ffff:7f00:1", Reach::Loopback},
        {"::ffff:192.168.0.1", Reach::Private},
        {"::ffff:8.8.8.8", Reach::Public},
        {"::127.0.0.1", Reach::Loopback},  // compatible
        {"::10.0.0.1", Reach::Private},
        {"::0.0.0.2", Reach::Private},
        {"::8.8.8.8", Reach::Public},
        {"64:ff9b::127.0.0.1", Reach::Loopback},  // the translators' well-known prefix
        {"64:ff9b::10.0.0.1", Reach::Private},
        {"64:ff9b::c0a8:101", Reach::Private},
        {"64:ff9b::198.18.0.1", Reach::Private},
        {"64:ff9b::8.8.8.8", Reach::Public},
        {"64:ff9b::192.0.0.9", Reach::Public},
        {"64:ff9b:1::8.8.8.8", Reach::Private},  // a local translator's prefix: never public
        {"64:ff9b:1::127.0.0.1", Reach::Loopback},
        {"64:ff9b:1::a00:1", Reach::Private},
        {"2002:7f00:1::1", Reach::Loopback},  // 6to4
        {"2002:c0a8:101::1", Reach::Private},
        {"2002:808:808::1", Reach::Public},
        // Teredo: server 65.54.227.120, client inverted in the last 32 bits.
        {"2001:0:4136:e378:8000:63bf:80ff:fffe", Reach::Loopback},  // client 127.0.0.1
        {"2001:0:4136:e378:8000:63bf:f5ff:fffe", Reach::Private},   // client 10.0.0.1
        {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", Reach::Public},    // client 8.8.8.8
        {"2001:0:a00:1:8000:63bf:f7f7:f7f7", Reach::Private},       // server 10.0.0.1
    };
    for (const Case& c : cases) {
        auto bytes = parseAddress(c.address);
        ASSERT_TRUE(bytes.has_value()) << c.address;
        EXPECT_EQ(addressReach(*bytes), c.reach) << c.address;
    }
    // What is no address is never public.
    EXPECT_EQ(addressReach(AddressBytes{}), Reach::Private);
    EXPECT_EQ(addressReach(AddressBytes(5, 8)), Reach::Private);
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
        // A page from a private address behind a translator reaches the
        // private network; one from a public address behind it does not.
        {"[64:ff9b::a00:2]", Reach::Private, true},
        {"[64:ff9b::808:808]", Reach::Private, false},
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
