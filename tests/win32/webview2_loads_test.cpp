// Movies' loads from other hosts in the WebView2 pane (webview2_loads.h): the
// fake runtime raises WebResourceRequested for the route's addresses as the
// runtime would for the emulator's fetches, and the program fetches from web
// servers on the loopback (load_servers.py, started by tests/suites/win32.sh,
// their ports in WGS_LOAD_SERVERS and what reached them in WGS_LOAD_LOG).
#include "platform/win32/webview2_loads.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_install.h"
#include "fake_webview2.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_web_fetch.h"
#include "platform_fixture.h"
#include "route_test_support.h"

namespace wgs::win32 {
namespace {

TEST_F(WebView2LoadsTest, EveryViewServesTheRouteUnderFlashsRules) {
    FakeInstall install(L"pane-loads", L"120.0.2210.91", L"runtime");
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
        // The game's view takes every request for the route's host, of every kind.
        EXPECT_EQ(record->resourceFilters, filtersPerView(true));
        EXPECT_STREQ(record->lastResourceFilter, L"https://load.webgame-shell.example/*");
        EXPECT_EQ(record->lastResourceContext, 0);
        const std::wstring script = fake<FakeLastDocumentScriptFunction>("fakeLastDocumentScript")();
        EXPECT_NE(script.find(L"\"https://load.webgame-shell.example/\" + encodeURIComponent(movie.href)"),
                  std::wstring::npos);

        const std::string movie = s.at(s.movie, "/movie.swf");
        const std::string byName = "http://localhost:" + std::to_string(s.movie) + "/movie.swf?by-name";
        struct Case {
            const char* name;
            std::wstring uri;
            const wchar_t* headers;
            int status;        // 0: refused
            const char* body;  // what the answer begins with; why it was refused
            const wchar_t* type;
        };
        const Case cases[] = {
            {"data from a host whose crossdomain.xml grants the movie's domain",
             route(movie, s.at(s.grant, "/data.txt")), kLoopbackPage, 200, "data of grant",
             L"text/plain; charset=utf-8"},
            {"data from a host without crossdomain.xml", route(movie, s.at(s.nopolicy, "/data.txt")),
             kLoopbackPage, 0, "grants the movie nothing", nullptr},
            {"data from a host whose policy grants another domain", route(movie, s.at(s.other, "/data.txt")),
             kLoopbackPage, 0, "grants the movie nothing", nullptr},
            {"an image from a host without crossdomain.xml", route(movie, s.at(s.nopolicy, "/image.png")),
             kLoopbackPage, 200, "\x89PNG\r\n\x1a\n", L"image/png"},
            {"a movie from a host without crossdomain.xml", route(movie, s.at(s.nopolicy, "/movie.swf")),
             kLoopbackPage, 200, "FWS\x0a", L"application/x-shockwave-flash"},
            {"the movie itself", route(movie, movie), kLoopbackPage, 200, "FWS\x0a",
             L"application/x-shockwave-flash"},
            {"a redirect from a granting host to a host without policy",
             route(movie, s.at(s.grant, "/to-nopolicy")), kLoopbackPage, 0, "grants the movie nothing",
             nullptr},
            {"a relative redirect within the granting host", route(movie, s.at(s.grant, "/to-own")),
             kLoopbackPage, 200, "data of grant", L"text/plain; charset=utf-8"},
            {"a request without an Origin (a navigation)", route(movie, s.at(s.grant, "/data.txt?no-origin")),
             L"Accept: */*", 0, "only the emulator's fetches", nullptr},
            {"an address with a user name and password",
             route(movie, "http://user:secret@127.0.0.1:" + std::to_string(s.grant) + "/data.txt?userinfo"),
             kLoopbackPage, 0, "not an http or https address", nullptr},
            {"a loopback address from a page of the internet",
             route(movie, s.at(s.grant, "/data.txt?public-page")), kPublicPage, 0, "may not reach", nullptr},
            {"a name of the loopback from a page of the internet",
             route("http://localhost:" + std::to_string(s.movie) + "/movie.swf?public-name",
                   "http://localhost:" + std::to_string(s.grant) + "/data.txt?public-name"),
             kPublicPage, 0, "may not reach", nullptr},
            {"a movie by a name of the loopback from a loopback page", route(byName, byName), kLoopbackPage,
             200, "FWS\x0a", L"application/x-shockwave-flash"},
            {"a route naming text as its movie",
             route(s.at(s.movie, "/text.txt"), s.at(s.grant, "/data.txt?fake-movie")), kLoopbackPage, 0,
             "the movie's address gives no movie", nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Answer a = request(c.uri, c.headers);
            if (c.status) {
                expectServed(a, c.status, c.body, c.type);
            } else {
                expectRefused(a, c.body);
            }
        }
        // POST: the body and its type go, and nothing else of the page's.
        const std::string posted = "score=100&name=%E4%B8%AD";
        const Answer echoed = request(
            route(movie, s.at(s.grant, "/echo")),
            L"Origin: http://127.0.0.1:8000\nContent-Type: application/x-www-form-urlencoded\nCookie: page=1",
            L"POST", &posted);
        expectServed(echoed, 200, "POST application/x-www-form-urlencoded " + posted, L"text/plain");
        expectRefused(request(route(movie, s.at(s.grant, "/echo")), kLoopbackPage, L"PUT", &posted),
                      "only GET and POST");
        // Limits: redirects, the answer's size, the body's.
        expectRefused(request(route(movie, s.at(s.grant, "/loop")), kLoopbackPage),
                      "a redirect leads nowhere");
        expectRefused(request(route(movie, s.at(s.grant, "/huge")), kLoopbackPage), "too large");
        const std::string bulky(16 * 1024 * 1024 + 1, 'x');
        expectRefused(request(route(movie, s.at(s.grant, "/echo?bulky")), kLoopbackPage, L"POST", &bulky),
                      "the request's body is too large");
        // Many loads at once: every one is answered, and they wait for a few
        // threads instead of getting one each.
        {
            auto fire = fake<FakeFireWebResourceRequested>("fakeFireWebResourceRequested");
            auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
            const int baseline = threadsOfProcess();
            std::vector<int> ids;
            for (int i = 0; i < 48; ++i) {
                const std::wstring uri = route(movie, s.at(s.grant, "/slow?n=" + std::to_string(i)));
                ids.push_back(fire(uri.c_str(), L"GET", kLoopbackPage, nullptr, 0));
            }
            int most = 0;
            std::vector<bool> done(ids.size(), false);
            std::size_t answered = 0;
            for (int round = 0; round < 600 && answered < ids.size(); ++round) {
                most = std::max(most, threadsOfProcess());
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    FakeWebResourceAnswer a{};
                    if (!done[i] && read(ids[i], &a) == 1) {
                        done[i] = true;
                        ++answered;
                        EXPECT_EQ(a.status, 200);
                        EXPECT_EQ(std::string(a.body, static_cast<std::size_t>(a.bodyLength)),
                                  "slow data of grant");
                    }
                }
                platform.pumpPending();
                Sleep(10);
            }
            EXPECT_EQ(answered, ids.size());
            EXPECT_LE(most, baseline + 16 + 12) << "threads at once, from " << baseline;
        }
        // The engine's CORS preflight of a POST with a type of its own is
        // answered yes; the POST itself meets the rules.
        const Answer preflight =
            request(route(movie, s.at(s.grant, "/echo")),
                    L"Origin: http://127.0.0.1:8000\nAccess-Control-Request-Method: POST", L"OPTIONS");
        ASSERT_TRUE(preflight.raw.answered);
        EXPECT_EQ(preflight.raw.status, 204);
        EXPECT_TRUE(preflight.has(L"Access-Control-Allow-Origin: *"));
        EXPECT_TRUE(preflight.has(L"Access-Control-Allow-Methods: GET, POST"));
        EXPECT_TRUE(preflight.has(L"Access-Control-Allow-Headers: Content-Type"));
        // A cookie the server sets never comes back.
        request(route(movie, s.at(s.grant, "/cookie")), kLoopbackPage);
        expectServed(request(route(movie, s.at(s.grant, "/data.txt?after-cookie")), kLoopbackPage), 200,
                     "data of grant", L"text/plain; charset=utf-8");

        // A popup's view serves the route too.
        const int given = [&] {
            int g = 0;
            fake<FakeFireNewWindow>("fakeFireNewWindow")(L"http://game.example/other.html", &g);
            return g;
        }();
        (void)given;
        ASSERT_TRUE(pumpUntil([&] { return record->controllersCreated == 2; }));
        EXPECT_EQ(record->resourceFilters, 2 * filtersPerView(true));
        expectServed(request(route(movie, s.at(s.grant, "/data.txt?popup")), kLoopbackPage), 200,
                     "data of grant", L"text/plain; charset=utf-8");

        own.destroyWindow(window);
        own.pumpPending();
        own.shutdownEngine();
    }
    EXPECT_EQ(record->handlers, 0);
    EXPECT_EQ(record->resourceFilters, 0);
    EXPECT_EQ(record->liveObjects, 0);

    // What reached the servers during the test.
    const std::string log = serverLog(s).substr(logBefore);
    // Nothing of the page's credentials or headers, nor the server's own cookie.
    for (const char* header : {"\"cookie\"", "\"authorization\"", "\"x-page\"", "\"origin\""}) {
        EXPECT_EQ(log.find(header), std::string::npos) << header << " reached a server:\n" << log;
    }
    // Refused before anything was sent: no Origin, a user name, a loopback
    // address or name from the internet, and a movie that is no movie.
    for (const char* query : {"no-origin", "userinfo", "public-page", "public-name", "fake-movie", "bulky"}) {
        EXPECT_EQ(log.find(query), std::string::npos) << query << " reached a server:\n" << log;
    }
    // A name goes to the address it was resolved to, and in the Host header.
    EXPECT_EQ(hostOf(log, "/movie.swf?by-name"), "localhost:" + std::to_string(s.movie)) << log;
    // The preflight stayed with the route.
    EXPECT_EQ(log.find("\"method\": \"OPTIONS\""), std::string::npos) << log;
    // A redirect to itself was followed five times, then given up.
    std::size_t loops = 0;
    for (std::size_t at = log.find("\"/loop\""); at != std::string::npos; at = log.find("\"/loop\"", at + 1))
        ++loops;
    EXPECT_EQ(loops, 6u) << log;
    // The redirect was followed by the route, to a host that then gave nothing.
    EXPECT_NE(log.find("\"path\": \"/data.txt?via=redirect\""), std::string::npos) << log;
    clearInstalls();
}

// Most portals show the game in a frame of another origin, which runs in a
// process of its own: the runtime's own filter is not raised for its
// requests, a filter with source kinds (ICoreWebView2_22) is. Where the
// runtime has it, every view (the game's, a popup's) adds the route's filter
// that way for the page's documents, and takes it back the same way when the
// view ends; an older runtime gets the filter it has, which serves the page
// and frames of its origin.
TEST_F(WebView2LoadsTest, TheRouteReachesFramesOfOtherOriginsWhereTheRuntimeCan) {
    struct Case {
        const wchar_t* name;
        bool sourceKinds;  // the views answer ICoreWebView2_22
    };
    const Case cases[] = {{L"sourcekinds", true}, {L"older", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.name));
        FakeInstall install(std::wstring(L"pane-loads-") + c.name, L"120.0.2210.91", L"runtime");
        setInstall(HKEY_CURRENT_USER, install.folder());
        FakeWebView2Record* record = install.load(kFakeSucceeds);
        ASSERT_NE(record, nullptr);
        record->viewsWithoutSourceKinds = c.sourceKinds ? 0 : 1;
        module = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
        auto fireFromFrame = fake<FakeFireFrameWebResourceRequested>("fakeFireFrameWebResourceRequested");
        ASSERT_NE(fireFromFrame, nullptr);
        EmulatorFolder emulator;
        const std::string movie = s.at(s.movie, "/movie.swf");
        {
            Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
            ASSERT_TRUE(own.initializeEngine());
            TopLevelStyle style;
            style.outer = Rect{50, 60, 400, 300};
            const Handle window = own.createTopLevel(style);
            const Size client = own.clientSize(window);
            own.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
            for (int views = 1; views <= 2; ++views) {
                SCOPED_TRACE(views == 1 ? "the game's view" : "a popup's view");
                if (views == 2) {
                    int given = 0;
                    fake<FakeFireNewWindow>("fakeFireNewWindow")(L"http://game.example/other.html", &given);
                    ASSERT_TRUE(pumpUntil([&] { return record->controllersCreated == 2; }));
                }
                EXPECT_EQ(record->resourceFilters, views * filtersPerView(c.sourceKinds));
                EXPECT_STREQ(record->lastResourceFilter, L"https://load.webgame-shell.example/*");
                EXPECT_EQ(record->lastResourceContext, 0);
                EXPECT_EQ(record->sourceKindFiltersAdded, c.sourceKinds ? views * filtersPerView(true) : 0);
                EXPECT_EQ(record->plainFiltersAdded, c.sourceKinds ? 0 : views * filtersPerView(false));
                // The page's documents, frames of other origins included; no
                // worker of another kind.
                EXPECT_EQ(record->lastSourceKinds, c.sourceKinds ? 1u : 0u);
                // The page's own request is answered either way.
                const std::string query = "/data.txt?" + std::to_string(views);
                expectServed(request(route(movie, s.at(s.grant, query + "-page")), kLoopbackPage), 200,
                             "data of grant", L"text/plain; charset=utf-8");
                // A frame of another origin's request reaches the program only
                // through a filter with source kinds.
                const std::wstring fromFrame = route(movie, s.at(s.grant, query + "-frame"));
                const int id = fireFromFrame(fromFrame.c_str(), L"GET", kLoopbackPage, nullptr, 0);
                if (c.sourceKinds) {
                    ASSERT_GT(id, 0);
                    Answer a;
                    auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
                    for (int i = 0; i < 3000 && !a.completed; ++i) {
                        a.completed = read(id, &a.raw) == 1;
                        if (!a.completed) {
                            platform.pumpPending();
                            Sleep(10);
                        }
                    }
                    expectServed(a, 200, "data of grant", L"text/plain; charset=utf-8");
                } else {
                    EXPECT_EQ(id, 0);
                }
            }
            own.destroyWindow(window);
            own.pumpPending();
            own.shutdownEngine();
        }
        // Each view took its filter back the way it added it.
        EXPECT_EQ(record->sourceKindFiltersRemoved, c.sourceKinds ? 2 * filtersPerView(true) : 0);
        EXPECT_EQ(record->plainFiltersRemoved, c.sourceKinds ? 0 : 2 * filtersPerView(false));
        EXPECT_EQ(record->filtersLeftWithView, 0);
        EXPECT_EQ(record->resourceFilters, 0);
        EXPECT_EQ(record->handlers, 0);
        EXPECT_EQ(record->liveObjects, 0);
        clearInstalls();
    }
}

// A page starting loads without end: beyond the threads at work and the
// loads waiting for one (64), a load is refused at once; a body that would
// pass the bytes the route may hold at once is refused; the program lives
// on, answers every load it took and serves the next.
TEST_F(WebView2LoadsTest, LoadsBeyondWhatMayWaitOrBeHeldAreRefusedAndTheProgramServesOn) {
    FakeInstall install(L"pane-loads-many", L"120.0.2210.91", L"runtime");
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
        auto fire = fake<FakeFireWebResourceRequested>("fakeFireWebResourceRequested");
        auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
        const std::string movie = s.at(s.movie, "/movie.swf");
        // Eight such bodies fit in what the route may hold, with room for answers.
        const std::string big(15 * 1024 * 1024, 'b');
        struct Case {
            const char* name;
            int loads;
            const std::string* body;
            const char* why;  // of the refusals
            int refusedAtLeast;
        };
        const Case cases[] = {
            {"more loads than threads and places in the queue", 150, nullptr, "too many loads at once",
             150 - 16 - 64},
            {"more bodies than the bytes the route may hold", 10, &big, "bytes of loads are held at once", 2},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<int> ids;
            for (int i = 0; i < c.loads; ++i) {
                const std::wstring uri = route(movie, s.at(s.grant, "/slow?many=" + std::to_string(i)));
                ids.push_back(fire(uri.c_str(), c.body ? L"POST" : L"GET", kLoopbackPage,
                                   c.body ? c.body->data() : nullptr,
                                   c.body ? static_cast<int>(c.body->size()) : 0));
            }
            // The refusals are answered at once, before any load is done.
            std::vector<FakeWebResourceAnswer> answers(ids.size());
            std::vector<bool> done(ids.size(), false);
            int refused = 0;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (read(ids[i], &answers[i]) != 1) continue;
                done[i] = true;
                EXPECT_EQ(answers[i].status, 403);
                EXPECT_NE(wideToUtf8(answers[i].reason).find(c.why), std::string::npos)
                    << wideToUtf8(answers[i].reason);
                ++refused;
            }
            EXPECT_GE(refused, c.refusedAtLeast);
            // Every load taken is served in the end.
            for (int round = 0; round < 6000 && std::count(done.begin(), done.end(), false) > 0; ++round) {
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (!done[i]) done[i] = read(ids[i], &answers[i]) == 1;
                }
                platform.pumpPending();
                own.pumpPending();
                Sleep(10);
            }
            int served = 0;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                ASSERT_TRUE(done[i]) << "load " << i << " was never answered";
                if (answers[i].status != 200) continue;
                EXPECT_EQ(std::string(answers[i].body, static_cast<std::size_t>(answers[i].bodyLength)),
                          "slow data of grant");
                ++served;
            }
            EXPECT_EQ(served + refused, c.loads);
            EXPECT_LE(mostBodyBytesHeld(), kMaxHeldBodyBytes);
        }
        expectServed(request(route(movie, s.at(s.grant, "/data.txt?after-many")), kLoopbackPage), 200,
                     "data of grant", L"text/plain; charset=utf-8");
        own.destroyWindow(window);
        own.pumpPending();
        own.shutdownEngine();
    }
    EXPECT_EQ(record->liveObjects, 0);
    clearInstalls();
}

// A load done is answered even where the message saying so never comes (a
// full message queue), and a message of someone else's to the window the
// answers come through, with a parameter of its choosing, takes nothing for
// a load.
TEST_F(WebView2LoadsTest, ALoadIsAnsweredWithoutItsMessageAndAStrayMessageTakesNothing) {
    FakeInstall install(L"pane-loads-messages", L"120.0.2210.91", L"runtime");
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
        expectServed(request(route(movie, s.at(s.grant, "/data.txt?before-messages")), kLoopbackPage), 200,
                     "data of grant", L"text/plain; charset=utf-8");
        const HWND answers = FindWindowExW(HWND_MESSAGE, nullptr, L"WgsFlashLoadAnswers", nullptr);
        ASSERT_NE(answers, nullptr);
        for (LPARAM stray : {LPARAM{0x1234}, reinterpret_cast<LPARAM>(answers), LPARAM{-1}})
            PostMessageW(answers, WM_APP + 1, 0, stray);
        own.pumpPending();
        // Every message saying a load is done is lost.
        auto fire = fake<FakeFireWebResourceRequested>("fakeFireWebResourceRequested");
        auto read = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
        const std::wstring uri = route(movie, s.at(s.grant, "/slow?message-lost"));
        const int id = fire(uri.c_str(), L"GET", kLoopbackPage, nullptr, 0);
        FakeWebResourceAnswer a{};
        bool done = false;
        for (int round = 0; round < 1000 && !done; ++round) {
            MSG message;
            while (PeekMessageW(&message, answers, WM_APP + 1, WM_APP + 1, PM_REMOVE)) {
            }
            own.pumpPending();
            done = read(id, &a) == 1;
            Sleep(10);
        }
        ASSERT_TRUE(done) << "a load whose message was lost was never answered";
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(std::string(a.body, static_cast<std::size_t>(a.bodyLength)), "slow data of grant");
        own.destroyWindow(window);
        own.pumpPending();
        own.shutdownEngine();
    }
    EXPECT_EQ(record->liveObjects, 0);
    clearInstalls();
}

// An http request goes to the address its name was resolved to, once, and
// names the host in its Host header: a name whose answer changes after the
// check (a rebinding to the loopback) gets nothing sent where it now leads.
// The name here resolves to nothing, so only the address given reaches.
TEST(WebFetch, AnHttpRequestGoesToTheAddressResolvedWithTheNameAsItsHost) {
    const Servers s = servers();
    ASSERT_TRUE(s.known());
    const std::size_t before = serverLog(s).size();
    FetchRequest request;
    ASSERT_TRUE(parseWebAddress(
        "http://rebound.invalid:" + std::to_string(s.grant) + "/data.txt?given-address", request.to));
    request.address = "127.0.0.1";
    request.page = flashreach::Reach::Loopback;
    request.limit = 1024;
    const FetchAnswer answer = fetchOnce(request);
    ASSERT_EQ(answer.outcome, FetchAnswer::Outcome::Answered);
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "data of grant");
    EXPECT_EQ(answer.address, "127.0.0.1");
    const std::string log = serverLog(s).substr(before);
    EXPECT_EQ(hostOf(log, "/data.txt?given-address"), "rebound.invalid:" + std::to_string(s.grant)) << log;
    // A name resolved once: its address, or nothing where it has none.
    EXPECT_EQ(resolveHost("localhost", flashreach::Reach::Loopback).address, "127.0.0.1");
    EXPECT_EQ(resolveHost("localhost", flashreach::Reach::Public).outcome, FetchAnswer::Outcome::OutOfReach);
    EXPECT_EQ(resolveHost("rebound.invalid", flashreach::Reach::Public).outcome,
              FetchAnswer::Outcome::Unreachable);
}

// The addresses the route fetches, as it reads them: only http and https
// with a host, never with a user name or password.
TEST(WebAddress, OnlyWebAddressesWithoutCredentialsAreFetched) {
    struct Case {
        const char* text;
        bool valid;
        bool https;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://Game.Example/a/b.xml?x=1#top", true, false, "game.example", 80, "/a/b.xml?x=1"},
        {"HTTPS://cdn.example:8443", true, true, "cdn.example", 8443, "/"},
        {"http://127.0.0.1:81?q", true, false, "127.0.0.1", 81, "/?q"},
        {"http://[::1]:8080/x", true, false, "::1", 8080, "/x"},
        {"http://user@game.example/", false, false, "", 0, ""},
        {"http://user:secret@game.example/", false, false, "", 0, ""},
        {"http://game.example\\@127.0.0.1/", false, false, "", 0, ""},
        {"http://game.example:0/", false, false, "", 0, ""},
        {"http://game.example:65536/", false, false, "", 0, ""},
        {"http://game.example:8o/", false, false, "", 0, ""},
        {"http:///path", false, false, "", 0, ""},
        {"http://[::1/", false, false, "", 0, ""},
        {"http://[game.example]/", false, false, "", 0, ""},
        {"http://ga me.example/", false, false, "", 0, ""},
        {"http://game.example/a b", false, false, "", 0, ""},
        {"ftp://game.example/", false, false, "", 0, ""},
        {"file:///C:/yxq.ini", false, false, "", 0, ""},
        {"javascript:alert(1)", false, false, "", 0, ""},
        {"game.example/a", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WebAddress address;
        ASSERT_EQ(parseWebAddress(c.text, address), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(address.https, c.https);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.path, c.path);
    }
}

TEST(WebAddress, ARedirectsLocationIsReadAgainstTheAddressItCameFrom) {
    WebAddress base;
    ASSERT_TRUE(parseWebAddress("http://game.example:8080/levels/one.xml?x=1", base));
    struct Case {
        const char* location;
        const char* address;
    };
    const Case cases[] = {
        {"https://cdn.example/a.swf", "https://cdn.example/a.swf"},
        {"//cdn.example/a.swf", "http://cdn.example/a.swf"},
        {"/two.xml", "http://game.example:8080/two.xml"},
        {"two.xml", "http://game.example:8080/levels/two.xml"},
        {"?y=2", "http://game.example:8080/levels/one.xml?y=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(resolveLocation(base, c.location), c.address);
    }
}

}  // namespace
}  // namespace wgs::win32
