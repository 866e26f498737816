// What a socket bridge answers a request before its WebSocket opens, how its
// views count their connections, and a view's pairs: wish, grant, remember,
// relist, and what ends when its page goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/flash/bridge_views.h"
#include "platform/flash/socket_pairs.h"

namespace wgs::flash {
namespace {

struct Connection {};

TEST(BridgeViews, JudgesARequestByPathOriginQueryAndLimitInThatOrder) {
    BridgeViews<Connection> views("5ec12e7");
    const int view = views.open("k3y", nullptr);
    const int other = views.open("07her", nullptr);
    const int keyless = views.open("", nullptr);
    const std::string own = views.path(view);
    ASSERT_EQ(own, "/5ec12e7/" + std::to_string(view) + "-k3y");
    const std::string query = "host=127.0.0.1&port=5000";
    const std::string page = "http://127.0.0.1:8000";
    struct Case {
        const char* name;
        std::string path;
        std::string origin;
        std::string query;
        int status;
    };
    const Case cases[] = {
        {"the view's own address", own, page, query, 0},
        {"another view's key", "/5ec12e7/" + std::to_string(view) + "-07her", page, query, 404},
        {"the view's number alone", "/5ec12e7/" + std::to_string(view), page, query, 404},
        {"a view without a key", views.path(keyless), page, query, 404},
        {"no secret", "/" + std::to_string(view) + "-k3y", page, query, 404},
        {"a longer secret", "/5ec12e7x/" + std::to_string(view) + "-k3y", page, query, 404},
        {"a view that never was", "/5ec12e7/99-k3y", page, query, 404},
        {"a bad path before a bad origin", "/x", "null", "", 404},
        {"no origin", own, "", query, 403},
        {"the origin of no web page", own, "null", query, 403},
        {"a file's origin", own, "file://", query, 403},
        {"another scheme", own, "ftp://127.0.0.1", query, 403},
        {"an address, not an origin", own, page + "/game.html", query, 403},
        {"any web page's origin", own, "https://evil.example", query, 0},
        {"a host that is no name", own, page, "host=a%20b&port=5000", 400},
        {"no port", own, page, "host=127.0.0.1", 400},
        {"port 0", own, page, "host=127.0.0.1&port=0", 400},
        {"a port written with a leading zero", own, page, "host=127.0.0.1&port=05000", 400},
        {"a port beyond 65535", own, page, "host=127.0.0.1&port=65536", 400},
        {"the host given twice", own, page, "host=127.0.0.1&host=10.0.0.1&port=5000", 400},
        {"a wish", own, page, "want&" + query, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BridgeRequest request = views.judge(c.path, c.origin, c.query);
        EXPECT_EQ(request.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(request.view, view);
        }
    }
    const BridgeRequest wish = views.judge(own, "HTTP://Game.Example:80", "want&host=game.example&port=843");
    EXPECT_EQ(wish.ask.movieHost, "game.example");
    EXPECT_EQ(wish.ask.host, "game.example");
    EXPECT_EQ(wish.ask.port, 843);
    EXPECT_TRUE(wish.ask.wish);
    EXPECT_FALSE(views.judge(own, page, query).ask.wish);
    EXPECT_EQ(views.judge(views.path(other), page, query).view, other);
}

TEST(BridgeViews, AViewHoldsItsConnectionsUntilReleasedAndEndsWithItsOwner) {
    BridgeViews<Connection> views("s");
    std::vector<std::pair<std::string, int>> handed;
    const int view =
        views.open("a", [&](const std::string& host, int port) { handed.emplace_back(host, port); });
    const int other = views.open("b", nullptr);
    const std::string query = "host=127.0.0.1&port=5000";
    std::vector<std::shared_ptr<Connection>> held;
    for (int i = 0; i < socketrules::kMaxConnectionsPerPage; ++i) {
        held.push_back(std::make_shared<Connection>());
        ASSERT_EQ(views.admit(views.path(view), "http://127.0.0.1", query, held.back()).status, 0) << i;
    }
    auto extra = std::make_shared<Connection>();
    EXPECT_EQ(views.admit(views.path(view), "http://127.0.0.1", "want&" + query, extra).status, 503)
        << "a wish counts as a connection";
    EXPECT_EQ(views.count(view), socketrules::kMaxConnectionsPerPage);
    EXPECT_EQ(views.admit(views.path(other), "http://127.0.0.1", query, extra).status, 0)
        << "another view is not touched";
    // The page goes: every connection is to end, and counts until released.
    EXPECT_EQ(views.connections(view).size(), held.size());
    EXPECT_EQ(views.count(view), socketrules::kMaxConnectionsPerPage);
    views.release(view, held[0].get());
    EXPECT_EQ(views.count(view), socketrules::kMaxConnectionsPerPage - 1);
    EXPECT_EQ(views.find(view, held[0].get()), nullptr);
    EXPECT_EQ(views.find(view, held[1].get()), held[1]);
    views.granted(view)("127.0.0.1", 5000);
    EXPECT_EQ(handed.size(), 1u);
    // The view goes: its address is served no more, nothing is handed to it.
    const std::string gone = views.path(view);
    EXPECT_EQ(views.end(view).size(), held.size() - 1);
    EXPECT_EQ(views.judge(gone, "http://127.0.0.1", query).status, 404);
    EXPECT_FALSE(views.granted(view));
    EXPECT_EQ(views.count(view), 0);
    EXPECT_EQ(views.endAll().size(), 1u);
}

TEST(SocketPairs, PageOriginsUnderWhichPairsAreRemembered) {
    struct Case {
        const char* address;
        const char* origin;
    };
    const Case cases[] = {
        {"http://game.example/play.html?x=1", "http://game.example"},
        {"HTTPS://Game.Example:8443/#top", "https://game.example:8443"},
        {"http://game.example", "http://game.example"},
        {"http://127.0.0.1:8000?q", "http://127.0.0.1:8000"},
        {"http://user@game.example/", ""},
        {"file:///home/game.html", ""},
        {"local-game://token/index.html", ""},
        {"about:blank", ""},
        {"http://", ""},
        {"http://game example/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pageOrigin(c.address), c.origin) << c.address;
}

TEST(SocketPairs, AGrantIsListedRememberedAndReloadsOncePerPair) {
    socketrules::RememberedPairs remembered;
    SocketPairs pairs(remembered);
    pairs.gameComing("http://game.example/play.html");
    SocketPairs::Change first = pairs.granted("game.example", 5000);
    EXPECT_TRUE(first.relist);
    EXPECT_TRUE(first.reload);
    EXPECT_FALSE(first.endConnections);
    EXPECT_EQ(first.remember, "http://game.example game.example 5000\n");
    // Another movie wishing the same: nothing more.
    const SocketPairs::Change again = pairs.granted("game.example", 5000);
    EXPECT_FALSE(again.relist || again.reload);
    EXPECT_EQ(again.remember, "");
    pairs.granted("10.0.0.2", 843);
    EXPECT_EQ(pairs.pairs(), "10.0.0.2 843;game.example 5000");
    // Nothing that could break the frame script's source is listed.
    for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
             {"bad\"host", 1}, {"a b", 1}, {"", 1}, {"game.example", 0}, {"game.example", 65536}}) {
        const SocketPairs::Change refused = pairs.granted(host, port);
        EXPECT_FALSE(refused.relist || refused.reload) << host << " " << port;
    }
    EXPECT_EQ(pairs.pairs(), "10.0.0.2 843;game.example 5000");

    // The game's next view lists them before its first document, no reload;
    // another game's view lists none of them.
    SocketPairs next(remembered);
    const SocketPairs::Change coming = next.gameComing("http://game.example/again.html");
    EXPECT_TRUE(coming.relist);
    EXPECT_FALSE(coming.reload);
    EXPECT_EQ(next.pairs(), "10.0.0.2 843;game.example 5000");
    EXPECT_FALSE(next.granted("game.example", 5000).reload) << "listed before the page: no reload for it";
    SocketPairs elsewhere(remembered);
    EXPECT_FALSE(elsewhere.gameComing("http://other.example/").relist);
    EXPECT_EQ(elsewhere.pairs(), "");
}

TEST(SocketPairs, APagesConnectionsEndWhenItGoesAndItsLateGrantsAreDropped) {
    socketrules::RememberedPairs remembered;
    SocketPairs pairs(remembered);
    pairs.gameComing("http://game.example/");
    // The load of another game starts: the page on show is leaving.
    const SocketPairs::Change starting = pairs.pageStarting("http://other.example/");
    EXPECT_TRUE(starting.endConnections);
    EXPECT_TRUE(pairs.leaving());
    // Its grant, arriving before the new document commits, is the page
    // being left's: no reload of the coming page, nothing remembered for it.
    const SocketPairs::Change late = pairs.granted("game.example", 5000);
    EXPECT_FALSE(late.relist || late.reload);
    EXPECT_EQ(late.remember, "");
    EXPECT_EQ(remembered.of("http://other.example").size(), 0u);
    // The commit ends what the page being left opened meanwhile.
    EXPECT_TRUE(pairs.pageCommitted().endConnections);
    EXPECT_FALSE(pairs.leaving());
    EXPECT_TRUE(pairs.granted("game.example", 5000).reload);
    EXPECT_EQ(remembered.of("http://other.example").size(), 1u);
    // A load that fails before it commits: the page on show is the view's again.
    pairs.pageStarting("http://third.example/");
    pairs.pageFinished();
    EXPECT_TRUE(pairs.granted("game.example", 5001).reload);
}

TEST(SocketPairs, AViewListsNoMoreThanItsBound) {
    socketrules::RememberedPairs remembered;
    SocketPairs pairs(remembered);
    pairs.gameComing("http://game.example/");
    int reloads = 0;
    for (int port = 1; port <= static_cast<int>(SocketPairs::kMaxPairs) + 10; ++port)
        reloads += pairs.granted("game.example", port).reload ? 1 : 0;
    EXPECT_EQ(reloads, static_cast<int>(SocketPairs::kMaxPairs))
        << "a page that makes up pairs reloads without end";
    EXPECT_EQ(remembered.of("http://game.example").size(), SocketPairs::kMaxPairs);
}

}  // namespace
}  // namespace wgs::flash
