// The WebView2 pane through the Platform interface, on the fake runtime
// (fake_webview2.h) found through a registry entry of the test's own: which
// pane the program gets, the log line when it is the control, and what the
// pane does with the runtime's events. What only the real runtime can show
// is in docs/windows-checklist.md.
#include "platform/win32/webview2_pane.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_client.h"
#include "fake_install.h"
#include "fake_webview2.h"
#include "platform/win32/pane_flash_sockets.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

std::string readLog() {
    std::ifstream in(logPathFor(exePath()).c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int linesOf(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

std::string classOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The fake's events, looked up in the DLL the runtime loaded.
struct FakeEvents {
    explicit FakeEvents(const std::wstring& dll) : module(GetModuleHandleW(dll.c_str())) {}
    template <typename F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    int starting(const wchar_t* uri, int frame) const {
        return get<FakeFireNavigationStarting>("fakeFireNavigationStarting")(uri, frame);
    }
    int newWindow(const wchar_t* uri, int* given) const {
        return get<FakeFireNewWindow>("fakeFireNewWindow")(uri, given);
    }
    int key(UINT key, int kind) const {
        return get<FakeFireAcceleratorKey>("fakeFireAcceleratorKey")(key, kind);
    }
    void completed(int success, int status) const {
        get<FakeFireNavigationCompleted>("fakeFireNavigationCompleted")(success, status);
    }
    void processFailed(int kind) const { get<FakeFireProcessFailed>("fakeFireProcessFailed")(kind); }
    void title(const wchar_t* text) const { get<FakeFireTitle>("fakeFireTitle")(text); }
    void fullScreen(int contains) const { get<FakeFireFullScreen>("fakeFireFullScreen")(contains); }
    void closeRequested() const { get<FakeFireWindowCloseRequested>("fakeFireWindowCloseRequested")(); }
    void download(const wchar_t* path) const { get<FakeFireDownload>("fakeFireDownload")(path); }
    void contentLoading() const { get<FakeFireContentLoading>("fakeFireContentLoading")(); }
    HMODULE module;
};

class WebView2PaneTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        clearInstalls();
        ASSERT_TRUE(platform.initializeEngine());
    }
    void TearDown() override {
        PlatformFixture::TearDown();
        platform.shutdownEngine();
        clearInstalls();
    }
    void crashTwice(bool loadedFirst);
    Handle makeBrowser(Handle window) {
        const Size client = platform.clientSize(window);
        return platform.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
    }
};

void WebView2PaneTest::crashTwice(bool loadedFirst) {
    SCOPED_TRACE(loadedFirst ? "after a page loaded" : "at start");
    FakeInstall install(loadedFirst ? L"pane-crash-later" : L"pane-crash-start", L"120.0.2210.91",
                        L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const std::string logBefore = readLog();
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));
    platform.browserSetZoom(browser, 125);
    platform.browserNavigate(browser, "http://game.example/");
    if (loadedFirst) {
        events.starting(L"http://game.example/", 0);
        events.completed(1, 0);
    }
    events.processFailed(0);
    ASSERT_TRUE(pumpUntil([&] { return record->controllersCreated == 2; }));
    events.processFailed(0);
    platform.pumpPending();
    Sleep(50);
    platform.pumpPending();
    WebViewPane* pane = WebViewPane::fromWindow(hwnd(browser));
    ASSERT_NE(pane, nullptr);
    const std::string added = readLog().substr(logBefore.size());
    if (loadedFirst) {
        EXPECT_EQ(pane->standIn(), nullptr);
        EXPECT_TRUE(pumpUntil([&] { return record->controllersCreated == 3; }));
        EXPECT_EQ(added, "");
    } else {
        ASSERT_NE(pane->standIn(), nullptr);
        EXPECT_EQ(record->controllersCreated, 2);
        EXPECT_EQ(GetParent(pane->standIn()->window()), hwnd(browser));
        // The game's address (the control rides out the outage Wine gives it with its own page).
        const WebControlPane* control = pane->standIn();
        EXPECT_EQ(control->retry().due() ? control->retry().address() : control->lastLoad(),
                  L"http://game.example/");
        EXPECT_EQ(pane->standIn()->zoom(), 125);
        EXPECT_EQ(linesOf(added), 1) << added;
        EXPECT_NE(added.find("the browser process failed twice before the first page loaded"),
                  std::string::npos)
            << added;
        EXPECT_NE(added.find("it plays no Flash"), std::string::npos) << added;
        // The program's browser is the same handle, and it now drives the control.
        platform.browserNavigate(browser, "http://game.example/other");
        EXPECT_EQ(pane->standIn()->lastLoad(), L"http://game.example/other");
        platform.resizeWindow(browser, 220, 140);
        RECT inner{};
        GetWindowRect(pane->standIn()->window(), &inner);
        EXPECT_EQ(inner.right - inner.left, 220);
        EXPECT_EQ(inner.bottom - inner.top, 140);
    }
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
    clearInstalls();
}

// Where the runtime is missing or fails, the program gets the control's pane
// in the same place, and one line in the log says why.
TEST_F(WebView2PaneTest, WithoutAWorkingRuntimeTheControlStandsInAndTheLogSaysWhy) {
    struct Case {
        const wchar_t* name;
        bool installed;
        int mode;
        const char* why;
    };
    const Case cases[] = {
        {L"absent", false, kFakeSucceeds, "WebView2 runtime not used: no WebView2 runtime is installed"},
        {L"refuses", true, kFakeEnvironmentFailsLater,
         "WebView2 runtime not used: creating the environment failed (0x80070005)"},
        {L"noview", true, kFakeControllerFails,
         "WebView2 pane not used: creating the view failed (0x80004005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        FakeInstall install(std::wstring(L"pane-") + c.name, L"120.0.2210.91", L"runtime");
        if (c.installed) setInstall(HKEY_CURRENT_USER, install.folder());
        install.load(c.mode);
        const std::string logBefore = readLog();
        {
            Win32Platform own(GetModuleHandleW(nullptr), fakeServices());
            ASSERT_TRUE(own.initializeEngine());
            TopLevelStyle style;
            style.outer = Rect{50, 60, 400, 300};
            const Handle window = own.createTopLevel(style);
            const Size client = own.clientSize(window);
            const Handle browser =
                own.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
            ASSERT_NE(browser, 0u);
            EXPECT_EQ(classOf(hwnd(browser)), "WgsBrowserPane");
            EXPECT_EQ(GetParent(hwnd(browser)), hwnd(window));
            // Where the program asked for it, as the WebView2 pane would have been.
            const Rect at = own.windowRect(browser);
            EXPECT_EQ(at.left, 0);
            EXPECT_EQ(at.top, 0);
            EXPECT_EQ(at.width, client.width);
            EXPECT_EQ(at.height, client.height);
            own.destroyWindow(window);
            own.pumpPending();
            own.shutdownEngine();
        }
        const std::string log = readLog();
        ASSERT_GE(log.size(), logBefore.size());
        const std::string added = log.substr(logBefore.size());
        EXPECT_EQ(linesOf(added), 1) << added;
        EXPECT_NE(added.find(c.why), std::string::npos) << added;
        // The control plays no Flash, and the line says so.
        EXPECT_NE(added.find("it plays no Flash"), std::string::npos) << added;
        clearInstalls();
    }
}

TEST_F(WebView2PaneTest, AWorkingRuntimeGivesThePaneItsViewSettingsAndUserDataBesideTheProgram) {
    FakeInstall install(L"pane-works", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const std::string logBefore = readLog();

    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_NE(browser, 0u);
    EXPECT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    EXPECT_EQ(record->parent, hwnd(browser));
    EXPECT_EQ(record->visible, 1);
    EXPECT_STREQ(record->userDataFolder, (exePath() + L".WebView2").c_str());
    // The program's own zoom keys; nothing of the program for the page's script.
    EXPECT_EQ(record->zoomControl, 0);
    EXPECT_EQ(record->statusBar, 0);
    EXPECT_EQ(record->devTools, 0);
    EXPECT_EQ(record->hostObjects, 0);
    RECT client{};
    GetClientRect(hwnd(browser), &client);
    EXPECT_EQ(record->bounds.right, client.right);
    EXPECT_EQ(record->bounds.bottom, client.bottom);
    platform.resizeWindow(browser, 200, 120);
    EXPECT_EQ(record->bounds.right, 200);
    EXPECT_EQ(record->bounds.bottom, 120);

    // Mute is the view's own: the runtime plays in processes of its own.
    EXPECT_EQ(record->muted, 0);
    platform.browserSetMuted(browser, true);
    EXPECT_EQ(record->muted, 1);
    EXPECT_TRUE(platform.browserMuted(browser));
    platform.browserSetMuted(browser, false);
    EXPECT_EQ(record->muted, 0);
    EXPECT_FALSE(platform.browserMuted(browser));

    // Minimized, the view stays visible to the runtime: the game plays on.
    platform.showWindow(main, ShowCommand::ShowMinimized);
    platform.pumpPending();
    EXPECT_EQ(record->visible, 1);
    platform.showWindow(main, ShowCommand::Restore);

    platform.browserSetZoom(browser, 150);
    EXPECT_DOUBLE_EQ(record->zoom, 1.5);
    EXPECT_EQ(platform.browserZoom(browser), 150);

    platform.browserNavigate(browser, "http://game.example/play?id=1");
    EXPECT_STREQ(record->lastNavigate, L"http://game.example/play?id=1");
    FakeEvents events(runtimeDllPath(install.folder()));
    EXPECT_EQ(events.starting(L"http://game.example/play?id=1", 0), 0);
    EXPECT_EQ(platform.browserLocation(browser), "http://game.example/play?id=1");
    EXPECT_EQ(readLog(), logBefore) << "nothing to log when the runtime is used";

    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
    platform.shutdownEngine();
    EXPECT_EQ(record->handlers, 0) << "a handler left registered";
    EXPECT_EQ(record->liveObjects, 0) << "a reference kept or dropped too many";
    EXPECT_GE(record->closed, 1);
}

TEST_F(WebView2PaneTest, NoNavigationOrNewWindowReachesAHandlerOfTheSystem) {
    FakeInstall install(L"pane-policy", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));

    struct Navigation {
        const wchar_t* uri;
        int frame;
        int cancelled;
    };
    const Navigation navigations[] = {
        {L"https://game.example/", 0, 0},
        {L"http://game.example/a", 1, 0},
        {L"about:blank", 1, 0},
        {L"mailto:someone@example.com", 0, 1},
        {L"ms-settings:privacy", 1, 1},
        {L"steam://run/1", 0, 1},
        {L"  CALCULATOR:", 0, 1},
        {L"file:///C:/Windows/", 1, 0},
        {L"data:text/html,<p>x</p>", 1, 0},
        {L"blob:https://game.example/1", 1, 0},
        {L"javascript:void(0)", 1, 0},
        {L"res://C:/Windows/x.dll/y", 0, 1},
        {L"vbscript:msgbox(1)", 1, 1},
        {L"C:\\Windows\\notepad.exe", 0, 1},
        {L"", 0, 1},
    };
    for (const Navigation& n : navigations) {
        SCOPED_TRACE(std::string(n.uri, n.uri + wcslen(n.uri)));
        EXPECT_EQ(events.starting(n.uri, n.frame), n.cancelled);
    }

    // A new window for any other scheme: none at all, not the runtime's own.
    int given = -1;
    EXPECT_EQ(events.newWindow(L"mailto:someone@example.com", &given), 1);
    EXPECT_EQ(given, 0);
    platform.pumpPending();
    EXPECT_EQ(record->controllersCreated, 1);
    EXPECT_EQ(FindWindowW(L"WgsPopup", nullptr), nullptr);

    // http: opens in a popup window of the program, owned by the game's
    // window, and the page gets that window's view.
    EXPECT_EQ(events.newWindow(L"http://game.example/pay", &given), 1);
    ASSERT_TRUE(pumpUntil([&] { return record->deferralsCompleted == 1; }));
    EXPECT_EQ(record->controllersCreated, 2);
    EXPECT_EQ(record->newWindowsGiven, 1);
    HWND popup = FindWindowW(L"WgsPopup", nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), hwnd(main));
    EXPECT_TRUE(IsWindowVisible(popup));

    // The newest view is the popup's: its title is the popup's caption, and
    // window.close() closes the popup.
    events.title(L"支付");
    wchar_t caption[32] = {};
    GetWindowTextW(popup, caption, 32);
    EXPECT_STREQ(caption, L"支付");
    events.closeRequested();
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(popup); }));
    EXPECT_TRUE(IsWindow(hwnd(main)));
}

// A browser process that keeps failing at start gives the control, in the
// same pane; one that fails after the game has loaded is only made again.
TEST_F(WebView2PaneTest, ABrowserProcessFailingTwiceAtStartGivesTheControlInTheSamePane) {
    crashTwice(false);
}

TEST_F(WebView2PaneTest, ABrowserProcessFailingAfterTheGameLoadedIsOnlyMadeAgain) {
    crashTwice(true);
}

// The Save dialog as a test answers it: the path offered, and the answer.
std::wstring offeredFolder;
std::wstring offeredName;
const wchar_t* saveAnswer = nullptr;  // null: the user cancels
HWND dialogOwner = nullptr;

BOOL WINAPI answerSave(LPOPENFILENAMEW dialog) {
    offeredFolder = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : L"";
    offeredName = dialog->lpstrFile;
    dialogOwner = dialog->hwndOwner;
    if (!saveAnswer) return FALSE;
    lstrcpynW(dialog->lpstrFile, saveAnswer, static_cast<int>(dialog->nMaxFile));
    return TRUE;
}

TEST_F(WebView2PaneTest, ADownloadAsksWhereToSaveAndACancelSavesNothing) {
    FakeInstall install(L"pane-download", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    DownloadFunctions dialogs = DownloadFunctions::system();
    dialogs.getSaveFileName = &answerSave;
    WebViewPane::useDownloadFunctions(dialogs);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));

    saveAnswer = L"D:\\存档\\game.swf";
    events.download(L"C:\\Users\\player\\Downloads\\game.swf");
    EXPECT_EQ(record->downloadCancelled, -1) << "nothing decided inside the runtime's event";
    ASSERT_TRUE(pumpUntil([&] { return record->deferralsCompleted == 1; }));
    EXPECT_EQ(offeredFolder, L"C:\\Users\\player\\Downloads");
    EXPECT_EQ(offeredName, L"game.swf");
    EXPECT_EQ(dialogOwner, hwnd(main));
    EXPECT_EQ(record->downloadCancelled, 0);
    EXPECT_STREQ(record->downloadPath, L"D:\\存档\\game.swf");

    saveAnswer = nullptr;
    events.download(L"C:\\Users\\player\\Downloads\\setup.exe");
    ASSERT_TRUE(pumpUntil([&] { return record->deferralsCompleted == 2; }));
    EXPECT_EQ(offeredName, L"setup.exe");
    EXPECT_EQ(record->downloadCancelled, 1);
    WebViewPane::useDownloadFunctions(DownloadFunctions::system());
}

// The page's own fullscreen request takes the program's window with it, and
// back; the program leaving fullscreen ends the element's through the page.
TEST_F(WebView2PaneTest, ThePagesFullscreenRequestTakesTheWindowWithIt) {
    FakeInstall install(L"pane-fullscreen", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));

    events.fullScreen(1);
    EXPECT_TRUE(platform.isFullscreen(main));
    const Rect screen = platform.primaryScreen();
    RECT pane{};
    GetClientRect(hwnd(browser), &pane);
    EXPECT_EQ(record->bounds.right, pane.right) << "the view fills the pane that fills the screen";
    EXPECT_EQ(pane.right, screen.width);
    events.fullScreen(0);
    EXPECT_FALSE(platform.isFullscreen(main));
    EXPECT_EQ(record->scripts, 0) << "the page left by itself: nothing to ask of it";

    // F11 while the element is fullscreen: the page is asked to leave too.
    events.fullScreen(1);
    ASSERT_TRUE(platform.isFullscreen(main));
    platform.setFullscreen(main, false);
    EXPECT_FALSE(platform.isFullscreen(main));
    EXPECT_EQ(record->scripts, 1);
    EXPECT_NE(std::wstring(record->lastScript).find(L"document.exitFullscreen()"), std::wstring::npos);
    events.fullScreen(0);  // the page reports it left: nothing changes
    EXPECT_FALSE(platform.isFullscreen(main));
    platform.pumpPending();
}

TEST_F(WebView2PaneTest, KeysReachTheProgramFirst) {
    FakeInstall install(L"pane-keys", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    ASSERT_NE(install.load(kFakeSucceeds), nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));

    sink.consumeKeys = true;
    EXPECT_EQ(events.key(VK_F5, 0), 1);  // key down: taken by the program, the page never sees it
    ASSERT_EQ(sink.keys.size(), 1u);
    EXPECT_EQ(sink.keys[0].key, Key::F5);
    EXPECT_EQ(sink.count("key " + std::to_string(static_cast<int>(Key::F5)), main), 1);
    EXPECT_EQ(events.key(VK_F11, 2), 1);  // a system key down too
    EXPECT_EQ(events.key(VK_F5, 1), 0);   // key up: not the program's
    EXPECT_EQ(sink.keys.size(), 2u);
    sink.consumeKeys = false;
    EXPECT_EQ(events.key(VK_F1, 0), 0);  // not taken: the page has it
    EXPECT_EQ(sink.keys.size(), 3u);
    EXPECT_EQ(events.key(0xFF, 0), 0);  // a key the program does not know
    EXPECT_EQ(sink.keys.size(), 3u);
}

TEST_F(WebView2PaneTest, AnOutageAndAFailingPageAreRiddenOut) {
    FakeInstall install(L"pane-outage", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    FakeEvents events(runtimeDllPath(install.folder()));

    // The server's name cannot be resolved: our page stands in, and the
    // game is tried again after 2 s.
    platform.browserNavigate(browser, "http://game.example/");
    EXPECT_EQ(events.starting(L"http://game.example/", 0), 0);
    events.completed(0, 13);  // HOST_NAME_NOT_RESOLVED
    ASSERT_TRUE(pumpUntil([&] { return record->ownPages == 1; }));
    const std::wstring page = record->lastOwnPage;
    EXPECT_NE(page.find(L"'#2|1|http%3A%2F%2Fgame.example%2F'.substring(1)"), std::wstring::npos);
    EXPECT_EQ(page.find(L"location.hash"), std::wstring::npos);
    // While our page is on its way, the page's own navigations still meet the policy.
    EXPECT_EQ(events.starting(L"mailto:someone@example.com", 0), 1);
    EXPECT_EQ(events.starting(L"data:text/html,ours", 0), 0);  // our page itself is let through
    events.completed(1, 0);
    EXPECT_EQ(platform.browserLocation(browser), "http://game.example/")
        << "the game, while our page stands in";
    const int navigationsBefore = record->navigations;
    ASSERT_TRUE(pumpUntil([&] { return record->navigations > navigationsBefore; }) ||
                pumpUntil([&] { return record->navigations > navigationsBefore; }));
    EXPECT_STREQ(record->lastNavigate, L"http://game.example/");

    // A page the server answers, with an error status of the runtime that is no outage: nothing more.
    EXPECT_EQ(events.starting(L"http://game.example/", 0), 0);
    events.completed(0, 5);  // CERTIFICATE_IS_INVALID
    platform.pumpPending();
    EXPECT_EQ(record->ownPages, 1);

    // The page's process fails: reloaded; fails again before a page loaded: our page.
    events.processFailed(1);
    EXPECT_EQ(record->reloads, 1);
    events.processFailed(2);
    EXPECT_EQ(record->reloads, 1);
    ASSERT_TRUE(pumpUntil([&] { return record->ownPages == 2; }));

    // The browser process fails: a new view in the same pane loads the game again.
    events.processFailed(0);
    ASSERT_TRUE(pumpUntil([&] { return record->controllersCreated == 2; }));
    EXPECT_EQ(record->parent, hwnd(browser));
    EXPECT_EQ(events.key(VK_F5, 0), 0) << "the new view's keys reach the program too";
    EXPECT_EQ(sink.keys.size(), 1u);
}

// The frame script: the Linux program's, configured for this pane, and the
// pane's own additions.
TEST_F(WebView2PaneTest, TheFrameScriptLoadsTheEmulatorFromTheProgramsHostWhereFlashAppears) {
    FakeInstall install(L"pane-flash-script", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    ASSERT_EQ(classOf(hwnd(browser)), "WgsWebViewPane");
    ASSERT_EQ(record->documentScripts, 1);
    HMODULE fake = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
    auto lastScript = reinterpret_cast<FakeLastDocumentScriptFunction>(
        reinterpret_cast<void*>(GetProcAddress(fake, "fakeLastDocumentScript")));
    ASSERT_NE(lastScript, nullptr);
    const std::wstring script = lastScript();
    // The view's address on the socket bridge, and no pairs yet.
    WebViewPane* pane = WebViewPane::fromWindow(hwnd(browser));
    ASSERT_TRUE(pane && pane->flashSockets());
    const std::string bridge = pane->flashSockets()->bridgeUrl();
    EXPECT_EQ(bridge.rfind("ws://127.0.0.1:", 0), 0u) << bridge;
    EXPECT_EQ(script, flashFrameScript(prepareFlashFont(systemFontsFolder(), userDataFolderFor(exePath())),
                                       bridge, ""));
    const wchar_t* const parts[] = {
        // The emulator and its chunks from the program's host, and nothing from a scheme of Linux.
        L"publicPath: \"https://ruffle.webgame-shell.example/\"",
        L"script.src = \"https://ruffle.webgame-shell.example/ruffle.js\"",
        // Its configuration as on Linux: WebGL, sockets through the bridge.
        L"preferredRenderer: \"webgl\"",
        L"var bridge = \"ws://127.0.0.1:",
        // A movie's wish for a socket goes to the bridge itself.
        L"bridge + \"?want&host=\"",
        // The watchdog reports to the program's report host, through the
        // channel the pane offers where Flash appears.
        L"reports = \"https://report.webgame-shell.example/\"",
        L"messageHandlers: { \"flashWatchdog\": channel }",
        L"autoplay: \"on\"",
        // Only where Flash appears: the style that finds it, adopted by every
        // document, and its animation that loads the emulator.
        L"document.adoptedStyleSheets",
        L"@keyframes webgame-shell-flash-found",
        L"embed[type='application/x-shockwave-flash' i]",
        L"object[data$='.swf' i]",
        L"e.animationName !== \"webgame-shell-flash-found\"",
        // Typing through an input method reaches the movie once.
        L"compositionend",
        // A frame whose window the engine kept from its empty first document
        // gets the script from the page around it.
        L"(function wgsFlashFrame() {",
        L"inner.eval(source)",
    };
    for (const wchar_t* part : parts) {
        EXPECT_NE(script.find(part), std::wstring::npos) << std::string(part, part + wcslen(part));
    }
    EXPECT_EQ(script.find(L"ruffle-asset"), std::wstring::npos);
    // Every mark of the files filled in.
    for (std::size_t at = script.find(L'@'); at != std::wstring::npos; at = script.find(L'@', at + 1)) {
        std::size_t end = at + 1;
        while (end < script.size() && ((script[end] >= L'A' && script[end] <= L'Z') || script[end] == L'_'))
            ++end;
        EXPECT_FALSE(end > at + 1 && end < script.size() && script[end] == L'@')
            << "a mark left: " << wideToUtf8(script.substr(at, end - at + 1));
    }
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
}

// A pair the bridge granted is listed in the frame script (taken back by the
// id the runtime gave it and added again) and the page loaded again, once per
// pair; the game's next view lists it from its first load, without a reload.
TEST_F(WebView2PaneTest, AGrantedSocketIsListedWithOneReloadAndRememberedForTheGame) {
    const std::wstring remembered = userDataFolderFor(exePath()) + L"\\flash-sockets";
    DeleteFileW(remembered.c_str());
    // A game of this run's own: what the program read of the file at its
    // start stays in memory for the run.
    const std::string origin =
        "http://sockets.example:" +
        std::to_string(10000 + (GetCurrentProcessId() * 7919 + GetTickCount()) % 50000);
    FakeInstall install(L"pane-flash-sockets", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    HMODULE fake = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
    auto lastScript = reinterpret_cast<FakeLastDocumentScriptFunction>(
        reinterpret_cast<void*>(GetProcAddress(fake, "fakeLastDocumentScript")));
    ASSERT_NE(lastScript, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    platform.browserNavigate(browser, origin + "/game.html");
    PaneFlashSockets* sockets = WebViewPane::fromWindow(hwnd(browser))->flashSockets();
    ASSERT_NE(sockets, nullptr);
    ASSERT_EQ(record->documentScripts, 1);
    EXPECT_EQ(record->reloads, 0);

    sockets->list({GrantedSocket{"game.sockets.example", 5000}});
    ASSERT_TRUE(pumpUntil([&] { return record->reloads == 1; }));
    EXPECT_EQ(record->documentScripts, 2);
    EXPECT_EQ(record->documentScriptsRemoved, 1);
    EXPECT_STREQ(record->lastRemovedScriptId, L"{fake-script-1}") << "the first script taken back by its id";
    EXPECT_NE(std::wstring(lastScript()).find(L"\"game.sockets.example 5000\".split"), std::wstring::npos);

    // The same pair again (another movie asking): nothing changes.
    sockets->list({GrantedSocket{"game.sockets.example", 5000}});
    platform.pumpPending();
    Sleep(100);
    platform.pumpPending();
    EXPECT_EQ(record->documentScripts, 2);
    EXPECT_EQ(record->reloads, 1);

    // A second pair: listed with the first, one more reload; a host that is
    // no plain name is never put into the script.
    sockets->list({GrantedSocket{"game.sockets.example", 5001}, GrantedSocket{"bad\"host", 5002}});
    ASSERT_TRUE(pumpUntil([&] { return record->reloads == 2; }));
    EXPECT_EQ(record->documentScripts, 3);
    EXPECT_STREQ(record->lastRemovedScriptId, L"{fake-script-2}");
    const std::wstring script = lastScript();
    EXPECT_NE(script.find(L"\"game.sockets.example 5000;game.sockets.example 5001\".split"),
              std::wstring::npos);
    EXPECT_EQ(script.find(L" 5002"), std::wstring::npos);

    // Remembered for the game: a new view of it lists both before its first
    // document, without a reload; another game's view lists neither.
    std::stringstream lines;
    {
        // Closed before the end: Windows deletes no file that is open.
        std::ifstream file(wideToUtf8(remembered));
        lines << file.rdbuf();
    }
    EXPECT_EQ(lines.str(), origin + " game.sockets.example 5000\n" + origin + " game.sockets.example 5001\n");
    const Handle other = makeBrowser(main);
    const int before = record->documentScripts;
    platform.browserNavigate(other, origin + "/again.html");
    EXPECT_EQ(record->documentScripts, before + 1) << "the frame script again, with the pairs";
    EXPECT_EQ(record->navigatedBeforeScriptConfirmed, 0);
    EXPECT_NE(
        std::wstring(lastScript()).find(L"\"game.sockets.example 5000;game.sockets.example 5001\".split"),
        std::wstring::npos);
    EXPECT_EQ(record->reloads, 2);
    const Handle third = makeBrowser(main);
    const int scripts = record->documentScripts;
    platform.browserNavigate(third, "http://other.example/");
    EXPECT_EQ(record->documentScripts, scripts) << "another game's view lists nothing";

    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
    DeleteFileW(remembered.c_str());
}

// The whole way of a pair a movie asked for, from the frame script's question
// to the bridge to the pane: granted, the view's window is told, the pair is
// listed and the page loaded again; refused, nothing changes.
TEST_F(WebView2PaneTest, APairTheBridgeGrantsReachesThePaneAndARefusedOneDoesNot) {
    const std::wstring remembered = userDataFolderFor(exePath()) + L"\\flash-sockets";
    FakeInstall install(L"pane-flash-want", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    HMODULE fake = GetModuleHandleW(runtimeDllPath(install.folder()).c_str());
    auto lastScript = reinterpret_cast<FakeLastDocumentScriptFunction>(
        reinterpret_cast<void*>(GetProcAddress(fake, "fakeLastDocumentScript")));
    ASSERT_NE(lastScript, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    // A page of the loopback may reach it; a game of this run's own.
    const std::string origin =
        "http://127.0.0.1:" + std::to_string(10000 + (GetCurrentProcessId() * 7919 + GetTickCount()) % 50000);
    platform.browserNavigate(browser, origin + "/game.html");
    PaneFlashSockets* sockets = WebViewPane::fromWindow(hwnd(browser))->flashSockets();
    ASSERT_NE(sockets, nullptr);
    const int scripts = record->documentScripts;

    int refusedPort = 0;
    const std::intptr_t refusing =
        testing::policyServer(refusedPort,
                              "<cross-domain-policy><allow-access-from domain=\"game.example\" "
                              "to-ports=\"*\"/></cross-domain-policy>");
    ASSERT_GE(refusing, 0);
    const std::intptr_t no =
        testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", refusedPort, true);
    ASSERT_GE(no, 0);
    EXPECT_EQ(testing::closeCodeWithin(no, 10000), 4403);
    platform.pumpPending();
    Sleep(300);
    platform.pumpPending();
    EXPECT_EQ(record->documentScripts, scripts) << "a refused pair is listed";
    EXPECT_EQ(record->reloads, 0);

    int port = 0;
    const std::intptr_t granting =
        testing::policyServer(port,
                              "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" "
                              "to-ports=\"*\"/></cross-domain-policy>");
    ASSERT_GE(granting, 0);
    const std::intptr_t yes =
        testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", port, true);
    ASSERT_GE(yes, 0);
    EXPECT_EQ(testing::closeCodeWithin(yes, 10000), 1000);
    ASSERT_TRUE(pumpUntil([&] { return record->reloads == 1; }));
    EXPECT_EQ(record->documentScripts, scripts + 1);
    EXPECT_NE(std::wstring(lastScript()).find(L"\"127.0.0.1 " + std::to_wstring(port) + L"\".split"),
              std::wstring::npos);

    // A pair granted to the page being left, whose news arrives once another
    // game's page is coming: neither listed nor remembered for that game, and
    // no reload of it.
    int leftPort = 0;
    const std::intptr_t leftPolicy =
        testing::policyServer(leftPort,
                              "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" "
                              "to-ports=\"*\"/></cross-domain-policy>");
    ASSERT_GE(leftPolicy, 0);
    const std::intptr_t late =
        testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", leftPort, true);
    ASSERT_GE(late, 0);
    EXPECT_EQ(testing::closeCodeWithin(late, 10000), 1000);
    const int scriptsBefore = record->documentScripts;
    FakeEvents events(runtimeDllPath(install.folder()));
    EXPECT_EQ(events.starting(L"http://127.0.0.1:1/another-game.html", 0), 0);
    platform.pumpPending();
    Sleep(300);
    platform.pumpPending();
    EXPECT_EQ(record->reloads, 1) << "the coming page was reloaded for the page left";
    EXPECT_EQ(record->documentScripts, scriptsBefore);
    EXPECT_EQ(std::wstring(lastScript()).find(L"127.0.0.1 " + std::to_wstring(leftPort)), std::wstring::npos);
    std::stringstream lines;
    {
        std::ifstream file(wideToUtf8(remembered));
        lines << file.rdbuf();
    }
    EXPECT_EQ(lines.str().find(" " + std::to_string(leftPort) + "\n"), std::string::npos) << lines.str();

    // Until the coming page commits, the page being left can still ask: a
    // pair granted to it now is dropped as well, and what it opens meanwhile
    // ends with the commit.
    int meanwhilePort = 0;
    const std::intptr_t meanwhilePolicy =
        testing::policyServer(meanwhilePort,
                              "<cross-domain-policy><allow-access-from domain=\"127.0.0.1\" "
                              "to-ports=\"*\"/></cross-domain-policy>");
    ASSERT_GE(meanwhilePolicy, 0);
    const std::intptr_t meanwhile =
        testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", meanwhilePort, true);
    ASSERT_GE(meanwhile, 0);
    EXPECT_EQ(testing::closeCodeWithin(meanwhile, 10000), 1000) << "the bridge grants it";
    platform.pumpPending();
    Sleep(300);
    platform.pumpPending();
    EXPECT_EQ(record->reloads, 1) << "the coming page was reloaded for the page being left";
    EXPECT_EQ(record->documentScripts, scriptsBefore);
    EXPECT_EQ(std::wstring(lastScript()).find(L"127.0.0.1 " + std::to_wstring(meanwhilePort)),
              std::wstring::npos);
    int silentPort = 0;
    const std::intptr_t silent = testing::silentListener(silentPort);
    ASSERT_GE(silent, 0);
    const std::intptr_t opened =
        testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", silentPort);
    ASSERT_GE(opened, 0);
    ASSERT_TRUE(pumpUntil([&] { return sockets->connections() == 1; }));
    events.contentLoading();
    EXPECT_EQ(testing::closeCodeWithin(opened, 2000), 1001);
    EXPECT_TRUE(pumpUntil([&] { return sockets->connections() == 0; }));
    {
        std::ifstream file(wideToUtf8(remembered));
        lines.str(std::string());
        lines << file.rdbuf();
    }
    EXPECT_EQ(lines.str().find(" " + std::to_string(meanwhilePort) + "\n"), std::string::npos) << lines.str();

    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
    for (std::intptr_t s :
         {refusing, no, granting, yes, leftPolicy, late, meanwhilePolicy, meanwhile, silent, opened})
        testing::closeSocket(s);
    DeleteFileW(remembered.c_str());
}

// A view's movies' connections end with its page: a top-level navigation
// starting ends them (a frame's does not), and so does the pane's end, after
// which the view's address on the bridge is no longer served.
TEST_F(WebView2PaneTest, TheMoviesConnectionsEndWithThePage) {
    FakeInstall install(L"pane-flash-connections", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_CURRENT_USER, install.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    const Handle main = makeWindow();
    const Handle browser = makeBrowser(main);
    const std::string origin = "http://127.0.0.1:8000";
    platform.browserNavigate(browser, origin + "/game.html");
    PaneFlashSockets* sockets = WebViewPane::fromWindow(hwnd(browser))->flashSockets();
    ASSERT_NE(sockets, nullptr);
    // A target whose policy question waits its whole time: the connection
    // stays open, being decided, while the page goes.
    int port = 0;
    const std::intptr_t silent = testing::silentListener(port);
    ASSERT_GE(silent, 0);
    const std::intptr_t first = testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(pumpUntil([&] { return sockets->connections() == 1; }));
    FakeEvents events(runtimeDllPath(install.folder()));
    EXPECT_EQ(events.starting(L"http://127.0.0.1:8000/frame.html", 1), 0);
    EXPECT_EQ(sockets->connections(), 1) << "a frame's navigation is not the page going";
    EXPECT_EQ(events.starting(L"http://127.0.0.1:8000/next.html", 0), 0);
    EXPECT_EQ(testing::closeCodeWithin(first, 2000), 1001);
    EXPECT_TRUE(pumpUntil([&] { return sockets->connections() == 0; }));

    const std::intptr_t second = testing::openBridgeSocket(sockets->bridgeUrl(), origin, "127.0.0.1", port);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(pumpUntil([&] { return sockets->connections() == 1; }));
    const std::string address = sockets->bridgeUrl();
    platform.destroyWindow(main);
    windows.clear();
    platform.pumpPending();
    EXPECT_EQ(testing::closeCodeWithin(second, 2000), 1001);
    EXPECT_LT(testing::openBridgeSocket(address, origin, "127.0.0.1", port), 0);
    for (std::intptr_t s : {first, second, silent}) testing::closeSocket(s);
}

// Text in a device font is drawn with one font of the system, Chinese and
// Latin in one face: the first installed of the candidates, copied alone
// into a folder of the user data folder (the emulator reads no collection,
// so SimSun's and Microsoft YaHei's .ttc files are no choice).
TEST(FlashFont, TheFirstInstalledSingleFaceFontIsCopiedAloneAndServed) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base =
        std::wstring(temp) + L"wgs-flash-font-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring fonts = base + L"\\Fonts";
    const std::wstring data = base + L"\\webgame-shell.exe.WebView2";
    CreateDirectoryW(base.c_str(), nullptr);
    CreateDirectoryW(fonts.c_str(), nullptr);
    auto write = [](const std::wstring& path, const std::string& bytes) {
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    auto read = [](const std::wstring& path) {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    struct Case {
        std::vector<const wchar_t*> installed;
        const wchar_t* file;  // null: none
        const char* family;
    };
    const Case cases[] = {
        {{L"simsun.ttc", L"msyh.ttc"}, nullptr, ""},
        {{L"simsun.ttc", L"simkai.ttf", L"simfang.ttf"}, L"simkai.ttf", "KaiTi"},
        {{L"simsun.ttc", L"Deng.ttf", L"simhei.ttf"}, L"simhei.ttf", "SimHei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        for (const wchar_t* name : c.installed) write(fonts + L"\\" + name, wideToUtf8(name) + " glyphs");
        const FlashFont font = prepareFlashFont(fonts, data);
        if (!c.file) {
            EXPECT_TRUE(font.folder.empty());
            EXPECT_EQ(GetFileAttributesW((data + L"\\WgsFlashFont").c_str()), INVALID_FILE_ATTRIBUTES);
            continue;
        }
        EXPECT_EQ(font.folder, data + L"\\WgsFlashFont");
        EXPECT_EQ(font.file, c.file);
        EXPECT_EQ(font.family, c.family);
        EXPECT_EQ(read(font.folder + L"\\" + font.file), wideToUtf8(c.file) + " glyphs");
        // The script names it on its own host, by its family.
        const std::wstring script = flashFrameScript(font);
        EXPECT_NE(
            script.find(L"var font = \"https://font.webgame-shell.example/" + std::wstring(c.file) + L"\";"),
            std::wstring::npos);
        EXPECT_NE(script.find(L"var faces = [\"" + utf8ToWide(c.family) + L"\"];"), std::wstring::npos);
    }
    // A copy of another size (an updated font, a copy cut short) is made again.
    write(data + L"\\WgsFlashFont\\simhei.ttf", "short");
    EXPECT_EQ(prepareFlashFont(fonts, data).file, L"simhei.ttf");
    EXPECT_EQ(read(data + L"\\WgsFlashFont\\simhei.ttf"), "simhei.ttf glyphs");
    // Nothing but the copies in the served folder: no part file left over.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((data + L"\\WgsFlashFont\\*").c_str(), &found);
    std::vector<std::wstring> names;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"simhei.ttf", L"simkai.ttf"}));
    for (const std::wstring& name : names) DeleteFileW((data + L"\\WgsFlashFont\\" + name).c_str());
    RemoveDirectoryW((data + L"\\WgsFlashFont").c_str());
    RemoveDirectoryW(data.c_str());
    for (const wchar_t* name :
         {L"simsun.ttc", L"msyh.ttc", L"simkai.ttf", L"simfang.ttf", L"Deng.ttf", L"simhei.ttf"})
        DeleteFileW((fonts + L"\\" + name).c_str());
    RemoveDirectoryW(fonts.c_str());
    RemoveDirectoryW(base.c_str());
}

}  // namespace
}  // namespace wgs::win32
