// The parts of the route of a movie's loads from other hosts that both
// backends share: what a route's address names, which bytes count as a
// movie or a medium, what another origin's policy leaves a movie, the page's
// host from its Origin, and the bounded memory of what loads learnt.
#include <gtest/gtest.h>

#include <string>

#include "platform/flash/loads.h"

namespace wgs::flashloads {
namespace {

constexpr const char* kPrefix = "https://load.example/";

TEST(FlashLoads, TheRouteNamesTheMovieEscapedAndTheTargetAsWritten) {
    struct Case {
        const char* uri;
        bool valid;
        const char* movie;
        const char* target;
    };
    const Case cases[] = {
        {"https://load.example/http%3A%2F%2Fgame.example%2Fa.swf/http://data.example/x?y=1#z", true,
         "http://game.example/a.swf", "http://data.example/x?y=1#z"},
        // The target keeps its own escapes: it is an address as the emulator wrote it.
        {"https://load.example/https%3a%2f%2fg.example%2Fm.swf/https://d.example/a%20b", true,
         "https://g.example/m.swf", "https://d.example/a%20b"},
        {"https://load.example/m/", true, "m", ""},
        // Not the route, or no slash after the movie.
        {"https://other.example/m/http://d.example/", false, "", ""},
        {"https://load.example/http%3A%2F%2Fgame.example%2Fa.swf", false, "", ""},
        {"https://load.exampl", false, "", ""},
        // Broken escapes, and an escaped zero byte that would cut the address short.
        {"https://load.example/http%3A%2F%2Fg%2/http://d.example/", false, "", ""},
        {"https://load.example/http%3/http://d.example/", false, "", ""},
        {"https://load.example/%zz/http://d.example/", false, "", ""},
        {"https://load.example/http%3A%2F%2Fevil.example%00.game.example%2Fa.swf/http://d.example/", false,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto route = parseRoute(c.uri, kPrefix);
        ASSERT_EQ(route.has_value(), c.valid);
        if (!route) continue;
        EXPECT_EQ(route->movie, c.movie);
        EXPECT_EQ(route->target, c.target);
    }
}

TEST(FlashLoads, MoviesAndMediaAreToldByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        bool movie;
        bool media;
    };
    const Case cases[] = {
        {"FWS\x0a....", true, true},
        {"CWS\x0a....", true, true},
        {"ZWS\x0a....", true, true},
        {std::string("\xFF\xD8\xFF\xE0", 4), false, true},  // JPEG
        {"\x89PNG\r\n", false, true},
        {"GIF89a", false, true},
        {"ID3\x03", false, true},                           // MP3 with a tag
        {std::string("\xFF\xFB\x90\x00", 4), false, true},  // an MP3 frame
        {"FLV\x01", false, true},
        // Text, XML and variables are neither, whatever their type says.
        {"<?xml version=\"1.0\"?>", false, false},
        {"a=1&b=2", false, false},
        {"{\"secret\":1}", false, false},
        {"fws lower case", false, false},
        {"", false, false},
        {"FW", false, false},
        {"FWS", true, false},  // a movie's signature alone is too short for a medium
        {std::string("\xFF\xD8", 2), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isMovie(c.bytes), c.movie);
        EXPECT_EQ(isMedia(c.bytes), c.media);
    }
}

TEST(FlashLoads, AnotherOriginsDataReachesTheMovieOnlyWhereItsPolicyGrantsTheMoviesHost) {
    const auto policy = [](const char* text) { return flashpolicy::parsePolicy(text); };
    const auto grantsGame =
        policy("<cross-domain-policy><allow-access-from domain=\"*.game.example\"/></cross-domain-policy>");
    const auto grantsAll =
        policy("<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>");
    const auto grantsOther =
        policy("<cross-domain-policy><allow-access-from domain=\"other.example\"/></cross-domain-policy>");
    const auto grantsHttp = policy(
        "<cross-domain-policy><allow-access-from domain=\"*\" secure=\"false\"/></cross-domain-policy>");
    ASSERT_TRUE(grantsGame && grantsAll && grantsOther && grantsHttp);
    struct Case {
        const char* name;
        std::optional<flashpolicy::PolicyFile> policy;
        bool targetHttps;
        const char* movieHost;
        bool movieHttps;
        bool mediaOnly;
    };
    const Case cases[] = {
        {"no policy", std::nullopt, false, "www.game.example", false, true},
        {"a policy for the movie's domain", grantsGame, false, "www.game.example", false, false},
        {"a policy for every domain", grantsAll, false, "www.game.example", false, false},
        {"a policy for another domain", grantsOther, false, "www.game.example", false, true},
        {"a policy with nothing granted", policy("<cross-domain-policy/>"), false, "www.game.example", false,
         true},
        // An https policy opens to a movie from plain http only where it says so.
        {"https policy, http movie", grantsAll, true, "www.game.example", false, true},
        {"https policy, http movie, secure=false", grantsHttp, true, "www.game.example", false, false},
        {"https policy, https movie", grantsAll, true, "www.game.example", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mediaOnly(c.policy, c.targetHttps, c.movieHost, c.movieHttps), c.mediaOnly);
    }
}

TEST(FlashLoads, ThePagesHostComesFromItsOriginAlone) {
    struct Case {
        const char* origin;
        const char* host;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000", "127.0.0.1"},
        {"https://Game.Example", "game.example"},
        {"http://[::1]:8080", "::1"},
        {"http://localhost", "localhost"},
        {"http://10.0.0.7:81", "10.0.0.7"},
        // An opaque origin, or no origin at all: a page from the internet.
        {"null", ""},
        {"", ""},
        {"127.0.0.1", ""},
        {"://127.0.0.1", ""},
        {"http://[::1", ""},
        {"ht tp://127.0.0.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(pageHostOfOrigin(c.origin), c.host);
    }
}

TEST(FlashLoads, WhatLoadsLearntIsBounded) {
    LoadMemory memory;
    const auto policy = flashpolicy::parsePolicy("<cross-domain-policy/>");
    memory.rememberPolicy("https://a.example:443 1.2.3.4", policy);
    memory.rememberPolicy("https://b.example:443 1.2.3.5", std::nullopt);
    ASSERT_NE(memory.policyFor("https://a.example:443 1.2.3.4"), nullptr);
    EXPECT_TRUE(memory.policyFor("https://a.example:443 1.2.3.4")->has_value());
    ASSERT_NE(memory.policyFor("https://b.example:443 1.2.3.5"), nullptr);
    EXPECT_FALSE(memory.policyFor("https://b.example:443 1.2.3.5")->has_value());
    EXPECT_EQ(memory.policyFor("https://a.example:443 9.9.9.9"), nullptr);

    for (std::size_t i = 0; i < 3 * LoadMemory::kMaxRemembered; ++i) {
        const std::string n = std::to_string(i);
        memory.rememberPolicy("http://h" + n + ".example:80 1.1.1.1", std::nullopt);
        memory.rememberMovie("http://h" + n + ".example/m.swf");
        EXPECT_LE(memory.policies(), LoadMemory::kMaxRemembered);
        EXPECT_LE(memory.movies(), LoadMemory::kMaxRemembered);
        // What was just learnt is there.
        EXPECT_TRUE(memory.knowsMovie("http://h" + n + ".example/m.swf"));
        EXPECT_NE(memory.policyFor("http://h" + n + ".example:80 1.1.1.1"), nullptr);
    }
    // Learning again what is known forgets nothing.
    const std::size_t before = memory.movies();
    memory.rememberMovie("http://h" + std::to_string(3 * LoadMemory::kMaxRemembered - 1) + ".example/m.swf");
    EXPECT_EQ(memory.movies(), before);
}

}  // namespace
}  // namespace wgs::flashloads
