// The admission of one WebSocket on a socket bridge, as both bridges drive
// it: the events of a connection in, the steps and close codes out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/flash/socket_admission.h"

namespace wgs::flash {
namespace {

using Do = SocketAdmission::Do;

const AddressBytes kLoopback{127, 0, 0, 1};
const AddressBytes kPublic{93, 184, 216, 34};
const AddressBytes kPublicV6{0x26, 0x06, 0x28, 0x00, 0x02, 0x20, 0,    1,
                             0x2,  0x48, 0x18, 0x93, 0x25, 0xc8, 0x19, 0x46};

std::optional<flashpolicy::PolicyFile> policyFor(const std::string& domain, const std::string& ports) {
    return flashpolicy::parsePolicy("<cross-domain-policy><allow-access-from domain=\"" + domain +
                                    "\" to-ports=\"" + ports + "\"/></cross-domain-policy>");
}

SocketAsk ask(const std::string& movieHost, const std::string& host = "game.example", int port = 5000,
              bool wish = false) {
    return SocketAsk{movieHost, host, port, wish};
}

BridgeOptions options() {
    BridgeOptions o;
    o.connectTimeoutMs = 1000;
    o.masterPolicyPort = 843;
    o.noPolicyMemoryMs = 500;
    return o;
}

// The order of the questions and the code of each refusal: what the page
// learns from a close code is only what Flash Player would have told a movie.
TEST(SocketAdmission, AsksInOrderAndRefusesWithTheCodeOfTheFirstNo) {
    const auto master = policyFor("games.example", "5000");
    const auto other = policyFor("other.example", "*");
    struct Case {
        const char* name;
        SocketAsk ask;
        std::vector<AddressBytes> addresses;
        std::vector<std::optional<flashpolicy::PolicyFile>> answers;  // as asked, master first
        std::vector<int> asked;                                       // the ports asked, in order
        Do last;
        int code;
    };
    const Case cases[] = {
        {"the master grants", ask("games.example"), {kPublic}, {master}, {843}, Do::Connect, 0},
        {"the master is silent, the port grants",
         ask("games.example"),
         {kPublic},
         {std::nullopt, policyFor("*", "5000")},
         {843, 5000},
         Do::Connect,
         0},
        {"neither grants", ask("games.example"), {kPublic}, {other, other}, {843, 5000}, Do::Close, 4403},
        {"no policy at all",
         ask("games.example"),
         {kPublic},
         {std::nullopt, std::nullopt},
         {843, 5000},
         Do::Close,
         4403},
        {"the name does not resolve", ask("games.example"), {}, {}, {}, Do::Close, 4404},
        {"a loopback target from a page of a name",
         ask("games.example"),
         {kLoopback},
         {},
         {},
         Do::Close,
         4403},
        {"a loopback target from a loopback page",
         ask("127.0.0.1"),
         {kLoopback},
         {policyFor("127.0.0.1", "*")},
         {843},
         Do::Connect,
         0},
        {"a wish granted: handed over, never connected",
         ask("games.example", "game.example", 5000, true),
         {kPublic},
         {master},
         {843},
         Do::Grant,
         1000},
        {"a wish refused as a connection would be",
         ask("games.example", "game.example", 5000, true),
         {kPublic},
         {other, std::nullopt},
         {843, 5000},
         Do::Close,
         4403},
        {"IPv4 chosen where the name has both",
         ask("games.example"),
         {kPublicV6, kLoopback},
         {},
         {},
         Do::Close,
         4403},
        {"no movie host", ask(""), {kPublic}, {}, {}, Do::Close, 4403},
        {"a host no bridge takes", ask("games.example", "a b"), {kPublic}, {}, {}, Do::Close, 4403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        socketrules::PolicyAnswers answers(500);
        SocketAdmission admission(c.ask, options(), 0);
        Do next = admission.start();
        if (next == Do::Resolve) next = admission.resolved(c.addresses, answers, 10);
        std::vector<int> asked;
        for (std::size_t i = 0; next == Do::AskPolicy; ++i) {
            asked.push_back(admission.policyPort());
            ASSERT_LT(i, c.answers.size()) << "asked more than was answered";
            next = admission.policyAnswered(c.answers[i], answers, 20);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(next, c.last);
        EXPECT_EQ(admission.closeCode(), c.code);
        EXPECT_EQ(admission.ended(), c.last != Do::Connect);
    }
}

TEST(SocketAdmission, TheAddressJudgedIsTheOneAskedAndConnected) {
    socketrules::PolicyAnswers answers(500);
    SocketAdmission admission(ask("games.example"), options(), 0);
    ASSERT_EQ(admission.start(), Do::Resolve);
    ASSERT_EQ(admission.resolved({kPublicV6, kPublic}, answers, 0), Do::AskPolicy);
    EXPECT_EQ(admission.addressIndex(), 1u);
    EXPECT_EQ(admission.address(), kPublic);
    ASSERT_EQ(admission.policyAnswered(policyFor("*", "*"), answers, 0), Do::Connect);
    EXPECT_EQ(admission.address(), kPublic);
    EXPECT_EQ(admission.port(), 5000);
    // Only IPv6: the first of them.
    SocketAdmission v6(ask("games.example"), options(), 0);
    v6.start();
    v6.resolved({kPublicV6}, answers, 0);
    EXPECT_EQ(v6.address(), kPublicV6);
}

// The bridge's memory of answers: a policy for the run, per address and
// port; no policy only for a while; an answer cut short remembers nothing.
TEST(SocketAdmission, RemembersAnswersPerAddressAndAsksAgainAfterSilence) {
    socketrules::PolicyAnswers answers(500);
    auto run = [&](const AddressBytes& address, long long now, std::vector<int>* asked,
                   const std::optional<flashpolicy::PolicyFile>& answer) {
        SocketAdmission admission(ask("games.example"), options(), now);
        admission.start();
        Do next = admission.resolved({address}, answers, now);
        while (next == Do::AskPolicy) {
            asked->push_back(admission.policyPort());
            next = admission.policyAnswered(answer, answers, now);
        }
        return next;
    };
    std::vector<int> asked;
    EXPECT_EQ(run(kPublic, 0, &asked, policyFor("*", "*")), Do::Connect);
    EXPECT_EQ(asked, std::vector<int>{843});
    asked.clear();
    EXPECT_EQ(run(kPublic, 100000, &asked, std::nullopt), Do::Connect) << "a policy is kept for the run";
    EXPECT_TRUE(asked.empty());
    // Another address of the same name is asked itself.
    EXPECT_EQ(run(AddressBytes{93, 184, 216, 35}, 0, &asked, std::nullopt), Do::Close);
    EXPECT_EQ(asked, (std::vector<int>{843, 5000}));
    asked.clear();
    EXPECT_EQ(run(AddressBytes{93, 184, 216, 35}, 400, &asked, policyFor("*", "*")), Do::Close)
        << "silence is remembered for a while";
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(run(AddressBytes{93, 184, 216, 35}, 600, &asked, policyFor("*", "*")), Do::Connect)
        << "and then asked again";

    // A question whose connection ended before the answer came.
    socketrules::PolicyAnswers fresh(500);
    SocketAdmission gone(ask("games.example"), options(), 0);
    gone.start();
    ASSERT_EQ(gone.resolved({kPublic}, fresh, 0), Do::AskPolicy);
    EXPECT_EQ(gone.pageGone(), Do::Close);
    EXPECT_EQ(gone.closeCode(), 1001);
    EXPECT_EQ(gone.policyAnswered(std::nullopt, fresh, 0), Do::Nothing);
    EXPECT_EQ(fresh.size(), 0u);
}

// Everything within the connection's time: a silent policy port, a slow
// lookup or a connection that hangs ends with 4504; a refused one with 4502.
TEST(SocketAdmission, TheTimeAndTheConnectionsFailures) {
    socketrules::PolicyAnswers answers(500);
    SocketAdmission silent(ask("games.example"), options(), 0);
    silent.start();
    ASSERT_EQ(silent.resolved({kPublic}, answers, 10), Do::AskPolicy);
    EXPECT_EQ(silent.timePassed(999), Do::Nothing);
    EXPECT_EQ(silent.timeLeftMs(999), 1);
    EXPECT_EQ(silent.timePassed(1000), Do::Close);
    EXPECT_EQ(silent.closeCode(), 4504);

    SocketAdmission slowLookup(ask("games.example"), options(), 0);
    slowLookup.start();
    EXPECT_EQ(slowLookup.resolved({kPublic}, answers, 1500), Do::Close);
    EXPECT_EQ(slowLookup.closeCode(), 4504);

    answers.remember(std::string(kPublic.begin(), kPublic.end()), 843, policyFor("*", "*"), 0);
    for (const auto& [at, code] : {std::pair<long long, int>{200, 4502}, {1000, 4504}}) {
        SocketAdmission connecting(ask("games.example"), options(), 0);
        connecting.start();
        ASSERT_EQ(connecting.resolved({kPublic}, answers, 0), Do::Connect) << "the master's answer is known";
        EXPECT_EQ(connecting.connectFailed(at), Do::Close);
        EXPECT_EQ(connecting.closeCode(), code);
    }
    // Once open, the time no longer counts.
    SocketAdmission open(ask("games.example"), options(), 0);
    open.start();
    open.resolved({kPublic}, answers, 0);
    ASSERT_EQ(open.connected(), Do::Open);
    EXPECT_EQ(open.timePassed(5000), Do::Nothing);
    EXPECT_TRUE(open.open());
}

// The page's bytes: none before "connected", a bound on what waits for a
// slow server, and a close that comes after the last of them.
TEST(SocketAdmission, ThePagesBytesAndItsClose) {
    socketrules::PolicyAnswers answers(500);
    answers.remember(std::string(kPublic.begin(), kPublic.end()), 843, policyFor("*", "*"), 0);
    auto opened = [&] {
        SocketAdmission admission(ask("games.example"), options(), 0);
        admission.start();
        admission.resolved({kPublic}, answers, 0);
        admission.connected();
        return admission;
    };

    SocketAdmission early(ask("games.example"), options(), 0);
    early.start();
    EXPECT_EQ(early.pageSent(5), Do::Close);
    EXPECT_EQ(early.closeCode(), 4400);
    EXPECT_EQ(early.resolved({kPublic}, answers, 0), Do::Nothing) << "nothing after the end";

    SocketAdmission slow = opened();
    const std::size_t message = socketrules::kMaxMessageBytes;
    for (std::size_t held = 0; held + message <= socketrules::kMaxHeldBytesPerConnection; held += message)
        ASSERT_EQ(slow.pageSent(message), Do::Forward);
    EXPECT_EQ(slow.heldBytes(), socketrules::kMaxHeldBytesPerConnection);
    EXPECT_EQ(slow.pageSent(1), Do::Close);
    EXPECT_EQ(slow.closeCode(), 1009);

    SocketAdmission draining = opened();
    draining.pageSent(100);
    draining.pageSent(50);
    EXPECT_EQ(draining.written(100), Do::Nothing);
    EXPECT_EQ(draining.pageClosed(SocketAdmission::kNoCode), Do::Nothing) << "its last bytes go first";
    EXPECT_EQ(draining.pageSent(10), Do::Nothing) << "nothing after its close";
    EXPECT_EQ(draining.written(50), Do::Close);
    EXPECT_EQ(draining.closeCode(), 1000);

    struct End {
        const char* name;
        Do (*event)(SocketAdmission&);
        int code;
    };
    const End ends[] = {
        {"the page closes", [](SocketAdmission& a) { return a.pageClosed(4000); }, 4000},
        {"the server closes", [](SocketAdmission& a) { return a.serverClosed(true); }, 1000},
        {"the server's connection breaks", [](SocketAdmission& a) { return a.serverClosed(false); }, 1001},
        {"a write to the server fails", [](SocketAdmission& a) { return a.failed(1011); }, 1011},
        {"the page goes", [](SocketAdmission& a) { return a.pageGone(); }, 1001},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.name);
        SocketAdmission admission = opened();
        EXPECT_EQ(e.event(admission), Do::Close);
        EXPECT_EQ(admission.closeCode(), e.code);
        EXPECT_EQ(admission.pageGone(), Do::Nothing);
        EXPECT_EQ(admission.closeCode(), e.code) << "the first end stands";
    }
}

}  // namespace
}  // namespace wgs::flash
