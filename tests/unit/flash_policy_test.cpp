// The cross-domain policy rules a movie's sockets and cross-host loads are
// held to: who is matched, which ports, and what a hostile answer gets.
#include <gtest/gtest.h>

#include <string>

#include "platform/flash/policy.h"

namespace wgs::flashpolicy {
namespace {

using Next = SocketPermission::Next;

PolicyFile policyOf(const std::string& text) {
    auto policy = parsePolicy(text);
    EXPECT_TRUE(policy.has_value()) << text;
    return policy.value_or(PolicyFile{});
}

TEST(FlashPolicyDomains, MatchAsFlashPlayerDid) {
    struct Case {
        const char* pattern;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"*", "game.example.com", true},
        {"*", "10.0.0.7", true},
        {"*.example.com", "game.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "example.com", true},      // the suffix itself
        {"*.example.com", "badexample.com", false},  // not a label boundary
        {"*.example.com", "example.com.evil.net", false},
        {"*.EXAMPLE.com", "Game.Example.COM", true},  // names ignore case
        {"game.example.com", "game.example.com", true},
        {"game.example.com", "www.game.example.com", false},
        {"10.0.0.7", "10.0.0.7", true},
        {"10.0.0.7", "host-at-10-0-0-7.example.com", false},  // no resolving
        {"*.0.0.7", "10.0.0.7", false},                       // no wildcards on addresses
        {"*.7", "10.0.0.7", false},
        {"[::1]", "::1", true},
        {"*example.com", "www.example.com", false},  // malformed wildcards
        {"www.*.com", "www.example.com", false},
        {"*.", "example.com", false},
        {"", "example.com", false},
        {"example.com", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(domainMatches(c.pattern, c.host), c.matches) << c.pattern << " vs " << c.host;
}

TEST(FlashPolicyPorts, ListsRangesAndWildcard) {
    struct Case {
        const char* text;
        bool valid;
        bool any;
        std::vector<std::pair<int, int>> ranges;
    };
    const Case cases[] = {
        {"*", true, true, {}},
        {"507", true, false, {{507, 507}}},
        {"507,516-523", true, false, {{507, 507}, {516, 523}}},
        {" 80 , 8000 - 8010 ", true, false, {{80, 80}, {8000, 8010}}},
        {"1-65535", true, false, {{1, 65535}}},
        {"0", false, false, {}},
        {"65536", false, false, {}},
        {"523-516", false, false, {}},
        {"80,", false, false, {}},
        {"80,abc", false, false, {}},
        {"-5", false, false, {}},
        {"", false, false, {}},
        {"99999999999999999999", false, false, {}},
    };
    for (const Case& c : cases) {
        bool any = false;
        const auto ranges = parsePorts(c.text, any);
        ASSERT_EQ(ranges.has_value(), c.valid) << c.text;
        if (!ranges) continue;
        EXPECT_EQ(any, c.any) << c.text;
        ASSERT_EQ(ranges->size(), c.ranges.size()) << c.text;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ((*ranges)[i].first, c.ranges[i].first) << c.text;
            EXPECT_EQ((*ranges)[i].last, c.ranges[i].second) << c.text;
        }
    }
}

TEST(FlashPolicyParsing, ReadsWhatServersSend) {
    const PolicyFile policy = policyOf(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE cross-domain-policy SYSTEM \"http://www.example.com/xml/dtds/cross-domain-policy.dtd\">\n"
        "<!-- served on 843 -->\n"
        "<cross-domain-policy>\n"
        "  <site-control permitted-cross-domain-policies='master-only'/>\n"
        "  <allow-access-from domain=\"*.example.com\" to-ports=\"5000-5010,843\" />\n"
        "  <allow-access-from domain='other.net' to-ports='*' secure='false'></allow-access-from>\n"
        "  <allow-http-request-headers-from domain=\"*\" headers=\"*\"/>\n"
        "</cross-domain-policy>\n");
    EXPECT_EQ(policy.meta, MetaPolicy::MasterOnly);
    ASSERT_EQ(policy.grants.size(), 2u);
    EXPECT_EQ(policy.grants[0].domain, "*.example.com");
    EXPECT_TRUE(policy.grants[0].secure);
    ASSERT_EQ(policy.grants[0].ports.size(), 2u);
    EXPECT_EQ(policy.grants[1].domain, "other.net");
    EXPECT_TRUE(policy.grants[1].anyPort);
    EXPECT_FALSE(policy.grants[1].secure);

    // A socket server's answer ends with a zero byte; what follows is not read.
    const std::string withZero = std::string(
                                     "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/>"
                                     "</cross-domain-policy>") +
                                 '\0' + "<garbage";
    EXPECT_EQ(policyOf(withZero).grants.size(), 1u);
    // Entities in values, upper-case markup.
    EXPECT_EQ(policyOf("<CROSS-DOMAIN-POLICY><ALLOW-ACCESS-FROM DOMAIN=\"a&#46;example&amp;.com\"/>"
                       "</CROSS-DOMAIN-POLICY>")
                  .grants[0]
                  .domain,
              "a.example&.com");
    // Grants only count as children of the root.
    EXPECT_TRUE(policyOf("<cross-domain-policy><x><allow-access-from domain=\"*\" to-ports=\"*\"/></x>"
                         "</cross-domain-policy>")
                    .grants.empty());
    EXPECT_TRUE(policyOf("<cross-domain-policy/>").grants.empty());
}

TEST(FlashPolicyParsing, RefusesWhatIsNotAPolicy) {
    const std::string tooLong =
        "<cross-domain-policy><!--" + std::string(kMaxPolicyBytes, 'x') + "--></cross-domain-policy>";
    const std::string refused[] = {
        "",
        "HTTP/1.1 404 Not Found\r\n\r\n<html><body>nothing</body></html>",
        "<html><allow-access-from domain=\"*\" to-ports=\"*\"/></html>",
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/>",     // never closed
        "<cross-domain-policy><allow-access-from domain=\"*</cross-domain-policy>",  // open quote
        "<cross-domain-policy><allow-access-from domain=*/></cross-domain-policy>",  // unquoted
        "<cross-domain-policy><!-- </cross-domain-policy>",                          // open comment
        "<cross-domain-policy></other></cross-domain-policy>",
        "<cross-domain-policy></cross-domain-policy><cross-domain-policy/>",  // two roots
        "<cross-domain-policy><allow-access-from domain=\"<x>\"/></cross-domain-policy>",
        "<cross-domain-policy",
        "<",
        tooLong,
    };
    for (const std::string& text : refused) EXPECT_FALSE(parsePolicy(text).has_value()) << text.substr(0, 80);
}

TEST(FlashPolicySockets, GrantsByDomainPortAndServingPort) {
    const PolicyFile policy = policyOf(
        "<cross-domain-policy>"
        "<allow-access-from domain=\"*.portal.example\" to-ports=\"443,5000-5010\"/>"
        "<allow-access-from domain=\"friend.example\" to-ports=\"*\"/>"
        "<allow-access-from domain=\"noports.example\"/>"
        "</cross-domain-policy>");
    struct Case {
        int policyPort;
        const char* movieHost;
        int port;
        bool granted;
    };
    const Case cases[] = {
        {843, "www.portal.example", 5005, true},  {843, "www.portal.example", 5011, false},
        {843, "www.portal.example", 443, true},   {5005, "www.portal.example", 5005, true},
        {5005, "www.portal.example", 443, false},  // a high port cannot grant a low one
        {843, "friend.example", 22, true},        {1024, "friend.example", 1023, false},
        {1024, "friend.example", 1024, true},     {843, "stranger.example", 5005, false},
        {843, "noports.example", 5005, false},  // sockets need to-ports
        {843, "friend.example", 0, false},        {843, "friend.example", 70000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grantsSocket(policy, c.policyPort, c.movieHost, c.port), c.granted)
            << c.movieHost << ":" << c.port << " from " << c.policyPort;
}

TEST(FlashPolicySockets, MasterFirstThenTargetPort) {
    const auto grantAll = parsePolicy(
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>");
    const auto grantOther = parsePolicy(
        "<cross-domain-policy><allow-access-from domain=\"other.example\" "
        "to-ports=\"*\"/></cross-domain-policy>");
    const auto masterOnly = parsePolicy(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"master-only\"/>"
        "</cross-domain-policy>");
    const auto none = parsePolicy(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"none\"/>"
        "<allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>");
    const auto unknownMeta = parsePolicy(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"by-content-type\"/>"
        "</cross-domain-policy>");
    const std::optional<PolicyFile> silent;

    struct Case {
        const char* what;
        int port;
        std::optional<PolicyFile> master;
        std::optional<PolicyFile> target;
        Next afterMaster;
        Next afterTarget;
    };
    const Case cases[] = {
        {"master grants", 5000, grantAll, silent, Next::Connect, Next::Connect},
        {"no master, target grants", 5000, silent, grantAll, Next::AskTargetPort, Next::Connect},
        {"no master, target silent", 5000, silent, silent, Next::AskTargetPort, Next::Refuse},
        {"master for others, target grants", 5000, grantOther, grantAll, Next::AskTargetPort, Next::Connect},
        {"master for others, target for others", 5000, grantOther, grantOther, Next::AskTargetPort,
         Next::Refuse},
        {"master-only forbids the target's word", 5000, masterOnly, grantAll, Next::Refuse, Next::Refuse},
        {"none forbids even its own grant", 5000, none, grantAll, Next::Refuse, Next::Refuse},
        {"a meta for URLs only speaks alone", 5000, unknownMeta, grantAll, Next::Refuse, Next::Refuse},
        {"the master's own port has nobody else to ask", 843, silent, grantAll, Next::Refuse, Next::Refuse},
    };
    for (const Case& c : cases) {
        SocketPermission permission("www.portal.example", c.port);
        EXPECT_EQ(permission.next(), Next::AskMaster) << c.what;
        permission.masterAnswered(c.master);
        EXPECT_EQ(permission.next(), c.afterMaster) << c.what;
        permission.targetAnswered(c.target);
        EXPECT_EQ(permission.next(), c.afterTarget) << c.what;
    }
    // A port that cannot exist is refused before anything is asked.
    EXPECT_EQ(SocketPermission("www.portal.example", 0).next(), Next::Refuse);
}

TEST(FlashPolicyUrlLoads, DomainAndSecureAttribute) {
    const PolicyFile policy = policyOf(
        "<cross-domain-policy>"
        "<allow-access-from domain=\"*.portal.example\"/>"
        "<allow-access-from domain=\"plain.example\" secure=\"false\"/>"
        "</cross-domain-policy>");
    struct Case {
        bool policyHttps;
        const char* movieHost;
        bool movieHttps;
        bool granted;
    };
    const Case cases[] = {
        {false, "www.portal.example", false, true}, {true, "www.portal.example", true, true},
        {true, "www.portal.example", false, false},  // https data, http movie, secure by default
        {true, "plain.example", false, true},        // unless the entry says otherwise
        {false, "stranger.example", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grantsUrlLoad(policy, c.policyHttps, c.movieHost, c.movieHttps), c.granted) << c.movieHost;

    const PolicyFile none = policyOf(
        "<cross-domain-policy><site-control permitted-cross-domain-policies=\"none\"/>"
        "<allow-access-from domain=\"*\"/></cross-domain-policy>");
    EXPECT_FALSE(grantsUrlLoad(none, false, "www.portal.example", false));
}

}  // namespace
}  // namespace wgs::flashpolicy
