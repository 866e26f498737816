// The bounds of the route of movies' loads in the WebView2 pane
// (webview2_loads.h, platform/flash/load_bounds.h), against the servers of
// route_test_support.h: a page gets its share of the loads at work and
// waiting and no more, another view keeps places of its own, a page's loads
// end when it goes or its view does, and a load ends when its whole time is
// up (shortened here), its check of the movie and its hops included.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "route_test_support.h"

namespace wgs::win32 {
namespace {

class RouteBoundsTest : public WebView2LoadsTest {
protected:
    void TearDown() override {
        useRouteLimits(flashloads::RouteLimits());
        WebView2LoadsTest::TearDown();
    }

    // Fires GET requests for the grant server's `path` + "&n=<i>" at the newest view.
    std::vector<int> fire(const std::string& movie, const std::string& path, int count) {
        auto fireOne = fake<FakeFireWebResourceRequested>("fakeFireWebResourceRequested");
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) {
            const std::wstring uri = route(movie, s.at(s.grant, path + "&n=" + std::to_string(i)));
            ids.push_back(fireOne(uri.c_str(), L"GET", kLoopbackPage, nullptr, 0));
        }
        return ids;
    }
    // The answers of those that have completed, by why they were refused
    // ("" for one served); the rest are left out. The runtime hands each
    // answer over once: they are kept here.
    std::vector<std::string> answered(const std::vector<int>& ids) {
        auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
        std::vector<std::string> whys;
        for (int id : ids) {
            if (answers_.count(id) == 0) {
                FakeWebResourceAnswer a{};
                if (read(id, &a) != 1) continue;
                answers_[id] = a.status == 403 ? wideToUtf8(a.reason) : std::string();
            }
            whys.push_back(answers_[id]);
        }
        return whys;
    }
    std::map<int, std::string> answers_;
    static int countOf(const std::vector<std::string>& whys, const std::string& why) {
        int n = 0;
        for (const std::string& w : whys) n += w.find(why) != std::string::npos ? 1 : 0;
        return n;
    }
    // How many requests for paths holding `tag` reached the grant server, and
    // how many of their connections it saw closed.
    int reached(const std::string& tag) const { return logged("\"method\": \"GET\"", tag); }
    int closed(const std::string& tag) const { return logged("\"method\": \"CLOSED\"", tag); }
    int logged(const std::string& method, const std::string& tag) const {
        std::istringstream lines(serverLog(s).substr(logBefore));
        std::string line;
        int n = 0;
        while (std::getline(lines, line)) {
            n += line.find(method) != std::string::npos && line.find(tag) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    template <typename F>
    bool pumpFor(Win32Platform& own, DWORD ms, F done) {
        const ULONGLONG until = GetTickCount64() + ms;
        while (!done()) {
            if (GetTickCount64() > until) return false;
            platform.pumpPending();
            own.pumpPending();
            Sleep(20);
        }
        return true;
    }
};

// A page starting loads without end: 12 reach the network, 48 wait, the rest
// are refused at once; when the page goes, the waiting ones are answered at
// once and the running ones close within seconds, and the next page loads.
// A second view keeps the places the first leaves; the views' end ends all.
TEST_F(RouteBoundsTest, APageGetsItsShareAndItsLoadsEndWithIt) {
    FakeInstall install(L"pane-load-bounds", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    module = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
    EmulatorFolder emulator;
    const std::string movie = s.at(s.movie, "/movie.swf");
    std::vector<int> views12;
    std::vector<int> popup;
    {
        Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
        ASSERT_TRUE(own.initializeEngine());
        TopLevelStyle style;
        style.outer = Rect{50, 60, 400, 300};
        const Handle window = own.createTopLevel(style);
        const Size client = own.clientSize(window);
        own.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});

        const std::vector<int> storm = fire(movie, "/hold?every=1&tag=storm", 100);
        EXPECT_EQ(countOf(answered(storm), "too many loads at once"), 40);
        EXPECT_TRUE(pumpFor(own, 20000, [&] { return reached("tag=storm") >= 12; })) << reached("tag=storm");
        pumpFor(own, 1500, [] { return false; });
        EXPECT_EQ(reached("tag=storm"), 12);

        // The page goes: nothing of it is left after a few seconds.
        const ULONGLONG gone = GetTickCount64();
        fake<FakeFireNavigationStarting>("fakeFireNavigationStarting")(L"http://game.example/next.html", 0);
        own.pumpPending();
        EXPECT_EQ(countOf(answered(storm), "the page is gone"), 48) << "the waiting loads, at once";
        EXPECT_TRUE(pumpFor(own, 10000, [&] { return answered(storm).size() == storm.size(); }));
        EXPECT_TRUE(pumpFor(own, 10000, [&] { return closed("tag=storm") == 12; })) << closed("tag=storm");
        EXPECT_LE(GetTickCount64() - gone, 5000u) << "the page's connections closed this long after it went";
        EXPECT_EQ(countOf(answered(storm), "the page is gone"), 60);
        expectServed(request(route(movie, s.at(s.grant, "/data.txt?next-page")), kLoopbackPage), 200,
                     "data of grant", L"text/plain; charset=utf-8");

        // Two views: the first takes its 12, the second the 4 places left in all.
        views12 = fire(movie, "/hold?every=1&tag=first", 20);
        int given = 0;
        fake<FakeFireNewWindow>("fakeFireNewWindow")(L"http://game.example/other.html", &given);
        ASSERT_TRUE(pumpUntil([&] { return record->controllersCreated == 2; }));
        popup = fire(movie, "/hold?every=1&tag=popup", 6);
        EXPECT_TRUE(answered(views12).empty());
        EXPECT_TRUE(answered(popup).empty()) << "the second view's loads wait instead of being refused";
        EXPECT_TRUE(
            pumpFor(own, 20000, [&] { return reached("tag=first") == 12 && reached("tag=popup") == 4; }))
            << reached("tag=first") << " " << reached("tag=popup");
        pumpFor(own, 1500, [] { return false; });
        EXPECT_EQ(reached("tag=first") + reached("tag=popup"), 16);

        own.destroyWindow(window);
        own.pumpPending();
        EXPECT_TRUE(pumpFor(own, 10000, [&] {
            return answered(views12).size() == views12.size() && answered(popup).size() == popup.size();
        }));
        EXPECT_TRUE(
            pumpFor(own, 10000, [&] { return closed("tag=first") == 12 && closed("tag=popup") == 4; }))
            << closed("tag=first") << " " << closed("tag=popup");
        own.shutdownEngine();
    }
    EXPECT_EQ(record->liveObjects, 0);
    clearInstalls();
}

// A load ends when its whole time is up, however it trickles under the idle
// limit: the load itself, a hop of its redirect, and the check of the movie it
// names; an ordinary load under the same time is served.
TEST_F(RouteBoundsTest, ALoadEndsWhenItsWholeTimeIsUp) {
    flashloads::RouteLimits limits;
    limits.wholeLoad = std::chrono::milliseconds(3000);
    useRouteLimits(limits);
    FakeInstall install(L"pane-load-time", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    module = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
    EmulatorFolder emulator;
    {
        Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
        ASSERT_TRUE(own.initializeEngine());
        TopLevelStyle style;
        style.outer = Rect{50, 60, 400, 300};
        const Handle window = own.createTopLevel(style);
        const Size client = own.clientSize(window);
        own.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
        const std::string movie = s.at(s.movie, "/movie.swf");
        struct Case {
            const char* name;
            std::string movie;
            std::string target;
            const char* why;  // "": served
        };
        const Case cases[] = {
            {"a load that trickles", movie, s.at(s.grant, "/hold?every=1&tag=time-direct"), "took too long"},
            {"a redirect to a load that trickles", movie, s.at(s.grant, "/to-hold?tag=time-hop"),
             "took too long"},
            {"a movie whose check trickles", s.at(s.grant, "/hold?every=1&tag=time-check"),
             s.at(s.grant, "/data.txt?time-check"), "the movie named: the load took too long"},
            {"an ordinary load", movie, s.at(s.grant, "/data.txt?time-control"), ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ULONGLONG started = GetTickCount64();
            const Answer a = request(route(c.movie, c.target), kLoopbackPage);
            const ULONGLONG took = GetTickCount64() - started;
            if (*c.why == '\0') {
                expectServed(a, 200, "data of grant", L"text/plain; charset=utf-8");
                continue;
            }
            expectRefused(a, c.why);
            EXPECT_GE(took, 2500u);
            EXPECT_LE(took, 9000u);
        }
        own.destroyWindow(window);
        own.pumpPending();
        own.shutdownEngine();
    }
    EXPECT_EQ(record->liveObjects, 0);
    clearInstalls();
}

}  // namespace
}  // namespace wgs::win32
