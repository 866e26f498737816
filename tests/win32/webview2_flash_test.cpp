// Flash in the WebView2 pane on the fake runtime (fake_webview2.h): the
// emulator served from the exe's own memory (this test's exe carries it, as
// the program does), the watchdog's reports and the renderer they choose,
// the full renderer the player asks for, Flash in the windows a page opens,
// and the page's icon taken within its bound.
#include "platform/win32/webview2_flash.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_install.h"
#include "fake_webview2.h"
#include "platform/win32/pane_flash_sockets.h"
#include "platform/win32/webview2_emulator.h"
#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

const std::wstring kFiles = L"https://ruffle.webgame-shell.example/";
const std::wstring kReports = L"https://report.webgame-shell.example/";

// The emulator's npm package the build installed, which the exe carries.
std::string packageFile(const std::string& name) {
    std::string bytes;
    readWholeFile(std::string(WGS_EMULATOR_PACKAGE) + "/" + name, bytes);
    return bytes;
}

std::vector<std::string> packageFilesAPageLoads() {
    std::vector<std::string> names;
    for (const wchar_t* pattern : {L"\\*.js", L"\\*.wasm"}) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((utf8ToWide(WGS_EMULATOR_PACKAGE) + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            names.push_back(wideToUtf8(found.cFileName));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string pngHeader(std::uint32_t width, std::uint32_t height, std::size_t length = 64) {
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    png.resize(std::max(length, png.size()), '\0');
    return png;
}

struct Answered {
    bool filtered = false;  // a filter of the view took the request
    bool answered = false;
    int status = 0;
    std::wstring headers;
    std::string body;
    bool has(const std::wstring& line) const { return headers.find(line) != std::wstring::npos; }
};

class FlashPaneTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        clearInstalls();
        ASSERT_TRUE(platform.initializeEngine());
    }
    void TearDown() override {
        for (Handle w : windows) platform.destroyWindow(w);
        windows.clear();
        platform.pumpPending();
        PlatformFixture::TearDown();
        platform.shutdownEngine();
        clearInstalls();
    }
    FakeWebView2Record* install(const wchar_t* name, int mode = kFakeSucceeds) {
        fakeInstall = std::make_unique<FakeInstall>(name, L"120.0.2210.91", L"runtime");
        setInstall(HKEY_CURRENT_USER, fakeInstall->folder());
        FakeWebView2Record* record = fakeInstall->load(mode);
        module = GetModuleHandleW(runtimeDllPath(fakeInstall->folder()).c_str());
        return record;
    }
    template <typename F>
    F fake(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    Handle makeBrowser(Handle window) {
        const Size client = platform.clientSize(window);
        return platform.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
    }
    // A request of the newest view's page, or of a frame of another origin in it.
    Answered ask(const std::wstring& uri, bool otherOriginFrame = false, const wchar_t* method = L"GET") {
        Answered a;
        const int id = fake<FakeFireWebResourceRequested>(
            otherOriginFrame ? "fakeFireFrameWebResourceRequested" : "fakeFireWebResourceRequested")(
            uri.c_str(), method, L"Origin: http://game.example", nullptr, 0);
        if (id == 0) return a;
        a.filtered = true;
        auto raw = std::make_unique<FakeWebResourceAnswer>();
        const auto answer = fake<FakeWebResourceAnswerFunction>("fakeWebResourceAnswer");
        // Taken once: the fake lets the request go with its answer.
        bool got = false;
        if (!pumpUntil([&] { return got || (got = answer(id, raw.get()) == 1); })) return a;
        a.answered = raw->answered != 0;
        a.status = raw->status;
        a.headers = raw->headers;
        const char* bytes = nullptr;
        const int length = fake<FakeLastAnswerBodyFunction>("fakeLastAnswerBody")(&bytes);
        a.body.assign(bytes, static_cast<std::size_t>(length));
        return a;
    }
    void starting(const std::wstring& uri) {
        fake<FakeFireNavigationStarting>("fakeFireNavigationStarting")(uri.c_str(), 0);
    }
    void loaded() {
        fake<FakeFireContentLoading>("fakeFireContentLoading")();
        fake<FakeFireNavigationCompleted>("fakeFireNavigationCompleted")(1, 0);
    }
    std::wstring lastScript() const {
        return fake<FakeLastDocumentScriptFunction>("fakeLastDocumentScript")();
    }
    // The renderer the last frame script configures.
    std::wstring scriptRenderer() const {
        const std::wstring script = lastScript();
        const std::wstring mark = L"preferredRenderer: \"";
        const std::size_t at = script.find(mark);
        if (at == std::wstring::npos) return std::wstring();
        const std::size_t from = at + mark.size();
        return script.substr(from, script.find(L'"', from) - from);
    }
    // Lets posted work and the fake's later answers run.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            platform.pumpPending();
            Sleep(20);
        }
    }

    std::unique_ptr<FakeInstall> fakeInstall;
    HMODULE module = nullptr;
};

// The files a page loads are the npm package's, byte for byte, with their
// content types, readable by every origin, from the page and from a frame
// of another origin; nothing else is answered under the host, and no folder
// is needed or read.
TEST_F(FlashPaneTest, TheEmulatorIsServedFromTheExeByteForByteAndNothingElseUnderItsHost) {
    const EmulatorFiles& files = EmulatorFiles::ofProgram();
    ASSERT_TRUE(files.present());
    std::vector<std::string> carried = files.names();
    std::sort(carried.begin(), carried.end());
    EXPECT_EQ(carried, packageFilesAPageLoads());

    FakeWebView2Record* record = install(L"flash-files");
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_TRUE(WebViewPane::fromWindow(hwnd(browser))->playsFlash());
    // From memory: the runtime maps no folder of the emulator's.
    EXPECT_NE(std::wstring(record->mappedHost), L"ruffle.webgame-shell.example");
    for (const std::string& name : carried) {
        for (bool frame : {false, true}) {
            SCOPED_TRACE(name + (frame ? " from a frame of another origin" : " from the page"));
            const Answered a = ask(kFiles + utf8ToWide(name), frame);
            ASSERT_TRUE(a.filtered);
            ASSERT_TRUE(a.answered);
            EXPECT_EQ(a.status, 200);
            const bool wasm = name.size() > 5 && name.compare(name.size() - 5, 5, ".wasm") == 0;
            EXPECT_TRUE(a.has(wasm ? L"Content-Type: application/wasm" : L"Content-Type: text/javascript"))
                << wideToUtf8(a.headers);
            EXPECT_TRUE(a.has(L"Access-Control-Allow-Origin: *"));
            EXPECT_TRUE(a.has(L"X-Content-Type-Options: nosniff"));
            EXPECT_EQ(a.has(L"Cache-Control: no-cache"), name == "ruffle.js");
            ASSERT_EQ(a.body.size(), packageFile(name).size());
            EXPECT_TRUE(a.body == packageFile(name));
        }
    }
    struct Refused {
        std::wstring address;
        const wchar_t* method;
        int status;
    };
    const Refused refused[] = {
        {kFiles + L"ruffle.js.map", L"GET", 404},
        {kFiles + L"LICENSE_MIT", L"GET", 404},
        {kFiles + L"package.json", L"GET", 404},
        {kFiles + L"README.md", L"GET", 404},
        {kFiles, L"GET", 404},
        {kFiles + L"1", L"GET", 404},
        {kFiles + L"emulator_index.txt", L"GET", 404},
        {kFiles + L"RUFFLE.JS", L"GET", 404},
        {kFiles + L"..%5C..%5Cyxq.ini", L"GET", 404},
        {kFiles + L"../webgame-shell.exe", L"GET", 404},
        {kFiles + L"sub/ruffle.js", L"GET", 404},
        {kFiles + L"ruffle.js", L"POST", 405},
        {kFiles + L"ruffle.js", L"HEAD", 405},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(wideToUtf8(r.address) + " " + wideToUtf8(r.method));
        const Answered a = ask(r.address, false, r.method);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.status, r.status);
        EXPECT_TRUE(a.body.empty());
        EXPECT_FALSE(a.has(L"Access-Control-Allow-Origin"));
    }
    // Another host of the program's is not this handler's, and not answered from the files.
    const Answered route = ask(L"https://load.webgame-shell.example/ruffle.js");
    EXPECT_NE(route.status, 200);
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
}

// How each runtime gets the files: from memory where its filters take every
// frame; from a copy in the user data folder, served by its folder mapping,
// where they do not (a game in a frame of another site needs them); no Flash
// where it can serve neither. A popup's view is made the same way.
TEST_F(FlashPaneTest, EveryViewGetsTheEmulatorAsItsRuntimeCanServeIt) {
    struct Case {
        const wchar_t* name;
        bool withoutSourceKinds;
        bool oldViews;
        bool flash;
        bool folder;
    };
    const Case cases[] = {
        {L"kinds", false, false, true, false},
        {L"nokinds", true, false, true, true},
        {L"old", false, true, false, false},
    };
    const std::wstring copy = userDataFolderFor(exePath()) + L"\\WgsEmulator";
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.name));
        FakeWebView2Record* record = install((std::wstring(L"flash-serve-") + c.name).c_str());
        ASSERT_NE(record, nullptr);
        record->viewsWithoutSourceKinds = c.withoutSourceKinds ? 1 : 0;
        record->oldViews = c.oldViews ? 1 : 0;
        {
            Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
            ASSERT_TRUE(own.initializeEngine());
            TopLevelStyle style;
            style.outer = Rect{50, 60, 400, 300};
            const Handle window = own.createTopLevel(style);
            const Size client = own.clientSize(window);
            const Handle browser =
                own.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
            ASSERT_EQ(WebViewPane::fromWindow(hwnd(browser))->playsFlash(), c.flash);
            EXPECT_EQ(record->documentScripts, c.flash ? 1 : 0);
            EXPECT_EQ(std::wstring(record->mappedHost) == L"ruffle.webgame-shell.example", c.folder);
            EXPECT_EQ(std::wstring(record->mappedFolder) == copy, c.folder);
            if (c.folder) {
                for (const std::string& name : EmulatorFiles::ofProgram().names()) {
                    std::string bytes;
                    ASSERT_EQ(readWholeFile(wideToUtf8(copy) + "\\" + name, bytes), ReadResult::Read) << name;
                    EXPECT_TRUE(bytes == packageFile(name)) << name;
                }
                // The reports still reach the program from the page's own frames.
                EXPECT_TRUE(ask(kReports + L"first-frame").answered);
            }
            // The filters: the route's, the reports' and, from memory, the files'.
            EXPECT_EQ(record->resourceFilters, c.oldViews ? 0 : (c.folder ? 2 : 3));
            int given = 0;
            fake<FakeFireNewWindow>("fakeFireNewWindow")(L"http://game.example/popup.html", &given);
            own.pumpPending();
            for (int i = 0; i < 100 && record->deferralsCompleted < 1; ++i) {
                own.pumpPending();
                Sleep(10);
            }
            EXPECT_EQ(record->controllersCreated, 2);
            EXPECT_EQ(record->documentScripts, c.flash ? 2 : 0);
            EXPECT_EQ(record->resourceFilters, c.oldViews ? 0 : (c.folder ? 4 : 6));
            own.destroyWindow(window);
            own.pumpPending();
            own.shutdownEngine();
        }
        EXPECT_EQ(record->handlers, 0);
        EXPECT_EQ(record->liveObjects, 0);
        EXPECT_EQ(record->filtersLeftWithView, 0);
        clearInstalls();
    }
}

// The copy for runtimes that serve a folder: the exe's files byte for byte,
// anything else in the folder gone (another version's files), and written
// again only where it differs.
TEST(EmulatorCopy, HoldsTheExesFilesAndNothingElse) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data =
        std::wstring(temp) + L"wgs-emulator-copy-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = data + L"\\WgsEmulator";
    CreateDirectoryW(data.c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(replaceWholeFile(wideToUtf8(folder) + "\\old.wasm", "another version's"));
    ASSERT_TRUE(replaceWholeFile(wideToUtf8(folder) + "\\ruffle.js", "cut short"));
    const EmulatorFiles& files = EmulatorFiles::ofProgram();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        ASSERT_EQ(writeEmulatorFolder(files, data), folder);
        std::vector<std::string> there;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        do {
            const std::string name = wideToUtf8(found.cFileName);
            if (name != "." && name != "..") there.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(there.begin(), there.end());
        EXPECT_EQ(there, packageFilesAPageLoads());
        for (const std::string& name : there) {
            std::string bytes;
            ASSERT_EQ(readWholeFile(wideToUtf8(folder) + "\\" + name, bytes), ReadResult::Read);
            EXPECT_TRUE(bytes == packageFile(name)) << name;
        }
    }
    for (const std::string& name : packageFilesAPageLoads())
        DeleteFileW((folder + L"\\" + utf8ToWide(name)).c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(data.c_str());
}

// A page whose movies draw no first frame is loaded again once with the
// canvas renderer; the fallback stays for that page, the next page starts
// with WebGL again; a renderer that drew a frame, reports of the page being
// left, and any number of forged or unknown reports cause no more.
TEST_F(FlashPaneTest, TheWatchdogsReportsFallBackToTheCanvasRendererOncePerPage) {
    FakeWebView2Record* record = install(L"flash-watchdog");
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    WebViewPane* pane = WebViewPane::fromWindow(hwnd(browser));
    ASSERT_TRUE(pane && pane->playsFlash());
    platform.browserNavigate(browser, "http://game.example/a.html");
    starting(L"http://game.example/a.html");
    loaded();
    EXPECT_EQ(pane->flashRenderer(), "webgl");
    EXPECT_EQ(scriptRenderer(), L"webgl");

    // The report: answered, kept nowhere, and the page loaded again once the
    // runtime has the script with the canvas renderer.
    const Answered a = ask(kReports + L"stalled");
    EXPECT_EQ(a.status, 204);
    EXPECT_TRUE(a.body.empty());
    EXPECT_TRUE(pumpUntil([&] { return record->reloads == 1; }));
    EXPECT_EQ(pane->flashRenderer(), "canvas");
    EXPECT_EQ(scriptRenderer(), L"canvas");
    const int scripts = record->documentScripts;
    // Forged reports, from the page and its frames, change nothing more.
    for (int i = 0; i < 50; ++i) {
        ask(kReports + (i % 2 ? L"stalled" : L"panic"), i % 3 == 0);
        ask(kReports + L"evil?kind=stalled");
        ask(kReports + std::wstring(100, L's'));
    }
    settle();
    EXPECT_EQ(record->reloads, 1);
    EXPECT_EQ(record->documentScripts, scripts);
    // The reload of that page keeps the canvas renderer.
    starting(L"http://game.example/a.html");
    loaded();
    ask(kReports + L"panic");
    settle();
    EXPECT_EQ(record->reloads, 1);
    EXPECT_EQ(pane->flashRenderer(), "canvas");

    // Another page starts with WebGL; a first frame keeps it.
    starting(L"http://game.example/b.html");
    settle();
    EXPECT_EQ(scriptRenderer(), L"webgl");
    loaded();
    ask(kReports + L"first-frame");
    ask(kReports + L"stalled");
    settle();
    EXPECT_EQ(record->reloads, 1);
    EXPECT_EQ(pane->flashRenderer(), "webgl");

    // Reports of the page being left count for nothing; the page's own do,
    // from a frame of another origin too.
    starting(L"http://game.example/c.html");
    ask(kReports + L"stalled");
    settle();
    EXPECT_EQ(record->reloads, 1);
    fake<FakeFireContentLoading>("fakeFireContentLoading")();
    ask(kReports + L"panic", true);
    EXPECT_TRUE(pumpUntil([&] { return record->reloads == 2; }));
    EXPECT_EQ(pane->flashRenderer(), "canvas");
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
}

// 高画质 is offered where the runtime is used and the exe carries the
// emulator; the full renderer is in the script before the game's first
// load, a page on show loads again to take a change, and a page's popup
// window gets the choice of the window that opened it.
TEST_F(FlashPaneTest, TheFullRendererIsOfferedWithTheRuntimeAndTakenByThePageAndItsPopups) {
    {
        // No runtime: the control, which plays no Flash, and no item.
        Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
        ASSERT_TRUE(own.initializeEngine());
        EXPECT_FALSE(own.offersFullFlashRenderer());
        own.shutdownEngine();
    }
    FakeWebView2Record* record = install(L"flash-full");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(platform.offersFullFlashRenderer());
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    EXPECT_FALSE(platform.browserFullFlashRenderer(browser));
    // As the program does at start for 高画质=1: before the first load.
    platform.browserSetFullFlashRenderer(browser, true);
    EXPECT_TRUE(platform.browserFullFlashRenderer(browser));
    platform.browserNavigate(browser, "http://game.example/a.html");
    EXPECT_EQ(record->navigatedBeforeScriptConfirmed, 0);
    EXPECT_EQ(scriptRenderer(), L"wgpu-webgl");
    EXPECT_EQ(record->reloads, 0);
    starting(L"http://game.example/a.html");
    loaded();

    // A popup of the game's page: its own view with Flash, its own address on
    // the socket bridge, the route of loads, and the player's renderer.
    const std::string mainBridge = WebViewPane::fromWindow(hwnd(browser))->flashSockets()->bridgeUrl();
    int given = 0;
    EXPECT_EQ(fake<FakeFireNewWindow>("fakeFireNewWindow")(L"http://game.example/popup.html", &given), 1);
    EXPECT_TRUE(pumpUntil([&] { return record->deferralsCompleted == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return record->documentScriptsConfirmed == record->documentScripts; }));
    const std::wstring popup = lastScript();
    EXPECT_EQ(scriptRenderer(), L"wgpu-webgl");
    const std::wstring bridgeMark = L"var bridge = \"";
    const std::size_t at = popup.find(bridgeMark);
    ASSERT_NE(at, std::wstring::npos);
    const std::string popupBridge = wideToUtf8(popup.substr(
        at + bridgeMark.size(), popup.find(L'"', at + bridgeMark.size()) - (at + bridgeMark.size())));
    EXPECT_EQ(popupBridge.rfind("ws://127.0.0.1:", 0), 0u) << popupBridge;
    EXPECT_NE(popupBridge, mainBridge);
    EXPECT_NE(popup.find(L"\"https://load.webgame-shell.example/\""), std::wstring::npos);
    // The popup's page gets the emulator and reports from its own view.
    const Answered file = ask(kFiles + L"ruffle.js");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(ask(kReports + L"first-frame").status, 204);
    // Its page kept the window of its empty first document, where the runtime
    // ran the frame script: the program runs it in the page once loaded,
    // where the page says it has not run; a page that has it is only asked.
    const auto scriptAnswer = fake<FakeSetScriptAnswer>("fakeSetScriptAnswer");
    const int scripts = record->scripts;
    scriptAnswer(L"false");
    starting(L"http://game.example/popup.html");
    loaded();
    EXPECT_TRUE(pumpUntil([&] { return record->scripts == scripts + 2; }));
    EXPECT_EQ(std::wstring(record->lastScript).rfind(L"(function wgsFlashFrame() {", 0), 0u)
        << wideToUtf8(record->lastScript);
    scriptAnswer(L"true");
    starting(L"http://game.example/popup.html");
    loaded();
    settle();
    EXPECT_EQ(record->scripts, scripts + 3);
    EXPECT_EQ(std::wstring(record->lastScript), L"document.wgsFlashFrameRan === true");

    // The player's choice back, with the game's page on show: one reload.
    const int reloads = record->reloads;
    platform.browserSetFullFlashRenderer(browser, false);
    EXPECT_TRUE(pumpUntil([&] { return record->reloads == reloads + 1; }));
    EXPECT_FALSE(platform.browserFullFlashRenderer(browser));
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
}

// The page's icon comes from the runtime, which decodes it in its own
// processes; here it is taken only within its bound, and where the runtime
// has no icon to give, there is none.
TEST_F(FlashPaneTest, ThePagesIconIsTakenWithinItsBound) {
    FakeWebView2Record* record = install(L"flash-icon");
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    const auto setIcon = fake<FakeSetFavicon>("fakeSetFavicon");
    struct Case {
        const char* name;
        bool has;
        std::string icon;
        bool withoutInterface;
        bool taken;
    };
    const Case cases[] = {
        {"a small icon", true, pngHeader(32, 32), false, true},
        {"an icon as large as is taken", true, pngHeader(256, 256, kMostPageIconBytes), false, true},
        {"an icon larger than is taken", true, pngHeader(16, 16, kMostPageIconBytes + 1), false, false},
        {"no icon", false, "", false, false},
        {"a runtime before the page's icon", true, pngHeader(32, 32), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setIcon(c.has ? c.icon.data() : nullptr, static_cast<int>(c.icon.size()));
        record->viewsWithoutFavicon = c.withoutInterface ? 1 : 0;
        const int asks = record->faviconAsks;
        std::string png = "left over";
        EXPECT_EQ(platform.browserIconPng(browser, png), c.taken);
        EXPECT_EQ(png, c.taken ? c.icon : std::string());
        EXPECT_EQ(record->faviconAsks, asks + (c.withoutInterface ? 0 : 1));
    }
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
}

}  // namespace
}  // namespace wgs::win32
