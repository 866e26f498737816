// A game's saves on Windows, under Wine with the fake runtime
// (fake_webview2.h, fake_devtools.h): the items offered with the runtime's
// pane and not with the control's; the page's movie hosts and storage read
// and written through the view's DevTools protocol, in the program's own
// script world and the page's own origin, never in the page's world; a
// protocol that does not answer given up on; the files of an old player's
// folder listed and read within their bounds; the system's folder dialog
// and question answered as a person would; and 导出游戏存档 and 导入游戏存档
// end to end in the program, each save kept with its site.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "browsing/game_saves.h"
#include "browsing/main_window.h"
#include "browsing/menu_bar.h"
#include "browsing/save_transfer.h"
#include "core/application.h"
#include "dialog_answerer.h"
#include "fake_devtools.h"
#include "fake_install.h"
#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_storage.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

using testing::DialogAnswerer;
using Items = std::vector<std::pair<std::string, std::string>>;

std::string be32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// A valid save named `name`.
std::string sol(const std::string& name) {
    std::string body = std::string("TCSO") + std::string("\x00\x04\x00\x00\x00\x00", 6);
    body += static_cast<char>(name.size() >> 8);
    body += static_cast<char>(name.size() & 0xFF);
    body += name + be32(0);
    body += std::string("\x00\x05level\x00\x40\x1c\x00\x00\x00\x00\x00\x00\x00", 17);
    return std::string("\x00\xBF", 2) + be32(static_cast<std::uint32_t>(body.size())) + body;
}

// A folder of the test's own under the temporary folder, removed with what it holds.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"wgs-saves-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
        remove(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { remove(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }
    // Writes `bytes` at `relative` ('\\' between its names), making its folders.
    std::wstring write(const std::wstring& relative, const std::string& bytes) const {
        const std::wstring full = path_ + L"\\" + relative;
        for (std::size_t at = full.find(L'\\', path_.size() + 1); at != std::wstring::npos;
             at = full.find(L'\\', at + 1))
            CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
        EXPECT_TRUE(replaceWholeFile(wideToUtf8(full), bytes)) << wideToUtf8(full);
        return full;
    }

private:
    static void remove(const std::wstring& path) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = path + L"\\" + name;
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    remove(child);
                } else {
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
    }
    std::wstring path_;
};

// The fake's DevTools protocol, looked up in the DLL the runtime loaded.
struct FakeDevTools {
    explicit FakeDevTools(HMODULE dll) : module(dll) {}
    template <typename F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    FakeDevToolsRecord* record() const { return get<FakeDevToolsRecordFunction>("fakeDevToolsRecord")(); }
    void reset() const { get<FakeDevToolsResetFunction>("fakeDevToolsReset")(); }
    void hosts(const wchar_t* json) const { get<FakeDevToolsSetHostsFunction>("fakeDevToolsSetHosts")(json); }
    void set(const wchar_t* origin, const std::wstring& key, const std::wstring& value) const {
        get<FakeDevToolsSetItemFunction>("fakeDevToolsSetItem")(origin, key.c_str(), value.c_str());
    }
    // The item's value, or "<none>".
    std::wstring item(const wchar_t* origin, const std::wstring& key) const {
        std::wstring value(1 << 16, L'\0');
        const int length = get<FakeDevToolsGetItemFunction>("fakeDevToolsGetItem")(
            origin, key.c_str(), &value[0], static_cast<int>(value.size()));
        return length < 0 ? L"<none>" : value.substr(0, static_cast<std::size_t>(length));
    }
    int count(const wchar_t* origin) const {
        return get<FakeDevToolsItemCountFunction>("fakeDevToolsItemCount")(origin);
    }
    void silent(bool on) const { get<FakeDevToolsSilentFunction>("fakeDevToolsSilent")(on ? 1 : 0); }
    int navigate(const wchar_t* uri) const {
        return get<FakeFireNavigationStarting>("fakeFireNavigationStarting")(uri, 0);
    }
    HMODULE module;
};

bool offers(const std::vector<MenuItemDescription>& menu, const char* text) {
    for (const MenuItemDescription& item : menu) {
        if (item.text == text) return true;
    }
    return false;
}

class SavesTest : public PlatformFixture {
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
    // The fake runtime installed for this test, its protocol emptied.
    void useRuntime(const std::wstring& name) {
        install_ = std::make_unique<FakeInstall>(name, L"120.0.2210.91", L"runtime");
        setInstall(HKEY_CURRENT_USER, install_->folder());
        record_ = install_->load(kFakeSucceeds);
        ASSERT_NE(record_, nullptr);
        devTools_ =
            std::make_unique<FakeDevTools>(GetModuleHandleW(runtimeDllPath(install_->folder()).c_str()));
        devTools_->reset();
    }
    Handle makeBrowser(Handle window) {
        const Size client = platform.clientSize(window);
        return platform.createBrowser(window, Rect{0, 0, client.width, client.height}, BrowserSettings{});
    }

    std::unique_ptr<FakeInstall> install_;
    FakeWebView2Record* record_ = nullptr;
    std::unique_ptr<FakeDevTools> devTools_;
};

TEST_F(SavesTest, TheItemsAreOfferedWhereTheRuntimesPaneIsUsed) {
    useRuntime(L"saves-offered");
    EXPECT_TRUE(platform.canMoveGameSaves());
    Application app(platform, nullptr);
    const std::vector<MenuItemDescription> menu = describeMenuBar(app);
    EXPECT_TRUE(offers(menu, "导出游戏存档"));
    EXPECT_TRUE(offers(menu, "导入游戏存档"));
}

TEST_F(SavesTest, WithTheControlTheItemsAreNotOfferedAndNothingIsHandedOut) {
    // No runtime: the WebBrowser control's pane.
    EXPECT_FALSE(platform.canMoveGameSaves());
    Application app(platform, nullptr);
    const std::vector<MenuItemDescription> menu = describeMenuBar(app);
    EXPECT_FALSE(offers(menu, "导出游戏存档"));
    EXPECT_FALSE(offers(menu, "导入游戏存档"));
    const Handle browser = makeBrowser(makeWindow());
    ASSERT_NE(browser, 0u);
    EXPECT_EQ(WebViewPane::fromWindow(hwnd(browser)), nullptr);
    std::vector<std::string> hosts;
    Items items;
    EXPECT_FALSE(platform.browserMovieHosts(browser, hosts));
    EXPECT_FALSE(platform.browserReadStorage(browser, items));
    EXPECT_FALSE(platform.browserWriteStorage(browser, Items{{"game.test/g.swf/s", "AAAA"}}));
}

TEST_F(SavesTest, TheHostsAndTheStorageComeFromTheEngineApartFromThePagesScripts) {
    useRuntime(L"saves-read");
    const Handle browser = makeBrowser(makeWindow());
    ASSERT_NE(WebViewPane::fromWindow(hwnd(browser)), nullptr);
    platform.browserNavigate(browser, "http://game.test/play");
    ASSERT_EQ(devTools_->navigate(L"http://game.test/play"), 0);
    devTools_->hosts(L"[\"game.test\",\"movies.test\"]");
    devTools_->set(L"http://game.test", L"game.test/play/g.swf/slot", L"AAAA");
    devTools_->set(L"http://game.test", L"中文.test/存档", L"值");
    devTools_->set(L"http://victim.test", L"victim.test/v.swf/token", L"SECRET");

    std::vector<std::string> hosts;
    ASSERT_TRUE(platform.browserMovieHosts(browser, hosts));
    EXPECT_EQ(hosts, (std::vector<std::string>{"game.test", "movies.test"}));
    Items items;
    ASSERT_TRUE(platform.browserReadStorage(browser, items));
    EXPECT_EQ(items, (Items{{"game.test/play/g.swf/slot", "AAAA"},
                            {wideToUtf8(L"中文.test/存档"), wideToUtf8(L"值")}}));

    const Items written{{"game.test/play/g.swf/slot", "BBBB"},
                        {wideToUtf8(L"game.test/play/g.swf/新"), "CCCC"}};
    ASSERT_TRUE(platform.browserWriteStorage(browser, written));
    EXPECT_EQ(devTools_->item(L"http://game.test", L"game.test/play/g.swf/slot"), L"BBBB");
    EXPECT_EQ(devTools_->item(L"http://game.test", L"game.test/play/g.swf/新"), L"CCCC");
    EXPECT_EQ(devTools_->count(L"http://victim.test"), 1);

    const FakeDevToolsRecord& r = *devTools_->record();
    EXPECT_EQ(r.pageWorldScripts, 0) << "a script of the program ran in the page's own world";
    EXPECT_EQ(r.ownWorldScripts, 2) << "the hosts, then the players stopped";
    EXPECT_EQ(r.playersStopped, 1);
    EXPECT_EQ(r.setsWithPlayersRunning, 0);
    EXPECT_EQ(r.otherOrigins, 0);
    EXPECT_EQ(r.storageSets, 2);
}

TEST_F(SavesTest, AnEngineThatDoesNotAnswerIsGivenUpOnInTime) {
    useRuntime(L"saves-silent");
    const Handle browser = makeBrowser(makeWindow());
    WebViewPane* pane = WebViewPane::fromWindow(hwnd(browser));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(devTools_->navigate(L"http://game.test/"), 0);
    devTools_->silent(true);
    const devtools::Call call = devToolsOf(pane->view(), nullptr, 300);
    std::string result = "stale";
    const DWORD start = GetTickCount();
    EXPECT_FALSE(call("Page.getFrameTree", "{}", result));
    const DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, 250u);
    EXPECT_LT(spent, 5000u);
    EXPECT_EQ(result, "");
    // The next call, answered, is not confused with the one given up.
    devTools_->silent(false);
    ASSERT_TRUE(call("Page.getFrameTree", "{}", result));
    EXPECT_NE(result.find("http://game.test"), std::string::npos) << result;
}

TEST_F(SavesTest, TheFilesOfAnOldPlayersFolderAreListedAndReadWithinTheirBounds) {
    TempFolder root(L"listing");
    const std::wstring objects = L"AppData\\Macromedia\\Flash Player\\#SharedObjects\\ABCD1234";
    root.write(objects + L"\\game.test\\play\\g.swf\\slot.sol", sol("slot"));
    root.write(objects + L"\\game.test\\游戏\\g.swf\\存档.sol", sol("cn"));
    root.write(objects + L"\\localhost\\x.sol", "x");
    // Past the depth bound: never listed.
    std::wstring deep = L"deep";
    for (int i = 0; i < kMaxListingDepth; ++i) deep += L"\\d";
    root.write(deep + L"\\lost.sol", "lost");
    std::vector<std::vector<std::string>> files;
    ASSERT_TRUE(platform.listFilesUnder(
        wideToUtf8(root.path() + L"\\AppData\\Macromedia\\Flash Player\\#SharedObjects"), files));
    std::sort(files.begin(), files.end());
    const std::vector<std::vector<std::string>> expected = {
        {"ABCD1234", "game.test", "play", "g.swf", "slot.sol"},
        {"ABCD1234", "game.test", wideToUtf8(L"游戏"), "g.swf", wideToUtf8(L"存档.sol")},
        {"ABCD1234", "localhost", "x.sol"},
    };
    EXPECT_EQ(files, expected);
    ASSERT_TRUE(platform.listFilesUnder(wideToUtf8(root.path()), files));
    for (const auto& parts : files) EXPECT_NE(parts.back(), "lost.sol") << "deeper than the bound";
    EXPECT_FALSE(platform.listFilesUnder(wideToUtf8(root.path() + L"\\missing"), files));
    EXPECT_FALSE(
        platform.listFilesUnder(wideToUtf8(root.path() + L"\\" + objects + L"\\localhost\\x.sol"), files));

    // Where an export writes: every missing folder made, none under a file.
    const std::wstring made = root.path() + L"\\exported\\#SharedObjects\\游戏.test\\g.swf";
    EXPECT_TRUE(platform.makeFolders(wideToUtf8(made + L"\\")));
    EXPECT_TRUE(platform.folderExists(wideToUtf8(made)));
    EXPECT_TRUE(platform.makeFolders(wideToUtf8(made)));
    EXPECT_FALSE(
        platform.makeFolders(wideToUtf8(root.path() + L"\\" + objects + L"\\localhost\\x.sol\\under")));

    const std::string save = sol("slot");
    const std::string path =
        wideToUtf8(root.path() + L"\\" + objects + L"\\game.test\\play\\g.swf\\slot.sol");
    struct Case {
        const char* what;
        std::string path;
        std::size_t bound;
        BoundedRead result;
    };
    const Case cases[] = {
        {"within the bound", path, save.size() + 1, BoundedRead::Read},
        {"exactly the bound", path, save.size(), BoundedRead::Read},
        {"one byte past the bound", path, save.size() - 1, BoundedRead::TooLarge},
        {"the largest bound", path, static_cast<std::size_t>(-1), BoundedRead::Read},
        {"a missing file", wideToUtf8(root.path() + L"\\none.sol"), 100, BoundedRead::Failed},
        {"a folder", wideToUtf8(root.path()), 100, BoundedRead::Failed},
    };
    for (const Case& c : cases) {
        std::string bytes = "stale";
        EXPECT_EQ(platform.readFileUpTo(c.path, c.bound, bytes), c.result) << c.what;
        EXPECT_EQ(bytes, c.result == BoundedRead::Read ? save : std::string()) << c.what;
    }
}

TEST_F(SavesTest, TheFolderDialogTakesAHiddenFolderOfAnyNameAndCancelTakesNone) {
    TempFolder root(L"dialog");
    const std::wstring hidden = root.path() + L"\\AppData";
    CreateDirectoryW(hidden.c_str(), nullptr);
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    const std::wstring chosen = hidden + L"\\旧存档 #SharedObjects";
    CreateDirectoryW(chosen.c_str(), nullptr);
    const Handle owner = makeWindow();
    {
        DialogAnswerer person({DialogAnswerer::typeFolder(L"导入游戏存档", chosen)});
        std::string path;
        EXPECT_TRUE(platform.chooseFolder(owner, "导入游戏存档", path));
        EXPECT_EQ(path, wideToUtf8(chosen));
        EXPECT_TRUE(person.done());
    }
    {
        DialogAnswerer person({DialogAnswerer::press(L"导出游戏存档", IDCANCEL)});
        std::string path = "stale";
        EXPECT_FALSE(platform.chooseFolder(owner, "导出游戏存档", path));
        EXPECT_TRUE(person.done());
    }
}

TEST_F(SavesTest, TheQuestionIsAnsweredYesOrNo) {
    const MessageBoxRequest question{"游戏已有 1 个同名存档，导入会替换它们。是否继续？", "导入游戏存档",
                                     MB_YESNO | MB_ICONQUESTION};
    for (int button : {IDYES, IDNO}) {
        DialogAnswerer person({DialogAnswerer::press(L"导入游戏存档", button)});
        EXPECT_EQ(platform.askYesNo(question), button == IDYES);
        ASSERT_TRUE(person.done());
        ASSERT_EQ(person.seen().size(), 1u);
        EXPECT_EQ(person.seen()[0], L"导入游戏存档|游戏已有 1 个同名存档，导入会替换它们。是否继续？");
    }
}

// What runs once the program's main window is up: a timer of the thread
// looks for it from the program's own loop, and stops before the scenario
// runs (its dialogs and waits run the loop again).
struct Due {
    Application* app = nullptr;
    std::function<void(Application&)> scenario;
};
Due& due() {
    static Due d;
    return d;
}

void CALLBACK runScenarioWhenDue(HWND, UINT, UINT_PTR timer, DWORD) {
    Due& d = due();
    if (!d.app || d.app->windows().handleOf(MainWindow::kWindow, MainWindow::kBrowserPane) == 0) return;
    KillTimer(nullptr, timer);
    Application& app = *d.app;
    d.app = nullptr;
    d.scenario(app);
    app.postQuit(0);
}

// The program itself, started on this platform with a game of game.test,
// runs `scenario` once its main window is up, then ends.
void runProgramWith(Win32Platform& platform, const std::function<void(Application&)>& scenario) {
    const std::string ini = wideToUtf8(exePath().substr(0, exePath().find_last_of(L'\\')) + L"\\yxq.ini");
    std::string before;
    const bool had = readWholeFile(ini, before) == ReadResult::Read;
    ASSERT_TRUE(
        replaceWholeFile(ini, "[请勿随便修改此配置文件]\r\n名称=测试游戏\r\n地址=http://game.test/play\r\n"));
    Application app(platform, describeProgram);
    due() = Due{&app, scenario};
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &runScenarioWhenDue);
    app.start();
    KillTimer(nullptr, timer);
    due() = Due{};
    if (had) {
        replaceWholeFile(ini, before);
    } else {
        DeleteFileW(utf8ToWide(ini).c_str());
    }
}

// Whether the main window's menu bar holds the item `command`.
bool inMenu(Application& app, int command) {
    const Handle window = app.windows().handleOf(MainWindow::kWindow);
    return GetMenuState(GetMenu(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window))),
                        static_cast<UINT>(command), MF_BYCOMMAND) != static_cast<UINT>(-1);
}

// The menu item `command` chosen, as a click on it sends it.
void choose(Application& app, int command) {
    const Handle window = app.windows().handleOf(MainWindow::kWindow);
    SendMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), WM_COMMAND,
                 MAKEWPARAM(command, 0), 0);
}

TEST_F(SavesTest, WithoutTheRuntimeTheProgramsMenuHasNeitherItem) {
    bool checked = false;
    runProgramWith(platform, [&](Application& app) {
        EXPECT_FALSE(inMenu(app, kExportSavesItem));
        EXPECT_FALSE(inMenu(app, kImportSavesItem));
        EXPECT_TRUE(inMenu(app, kFullscreenItem)) << "the menu is read where it is";
        checked = true;
    });
    EXPECT_TRUE(checked);
}

TEST_F(SavesTest, ExportAndImportThroughTheProgramKeepEverySaveWithItsSite) {
    useRuntime(L"saves-program");
    TempFolder exported(L"exported");
    TempFolder old(L"old-player");
    const std::wstring objects = old.path() + L"\\#SharedObjects";
    old.write(L"#SharedObjects\\ABCD1234\\game.test\\play\\g.swf\\slot.sol", sol("new slot"));
    old.write(L"#SharedObjects\\ABCD1234\\game.test\\play\\g.swf\\第二.sol", sol("second"));
    old.write(L"#SharedObjects\\ABCD1234\\victim.test\\v.swf\\token.sol", sol("token"));
    const std::wstring slot = utf8ToWide(saves::base64Encode(sol("slot")));
    std::vector<std::wstring> seen;
    runProgramWith(platform, [&](Application& app) {
        const Handle browser = app.windows().handleOf(MainWindow::kWindow, MainWindow::kBrowserPane);
        ASSERT_NE(WebViewPane::fromWindow(hwnd(browser)), nullptr);
        ASSERT_TRUE(inMenu(app, kExportSavesItem));
        ASSERT_TRUE(inMenu(app, kImportSavesItem));
        ASSERT_EQ(devTools_->navigate(L"http://game.test/play"), 0);
        devTools_->hosts(L"[\"game.test\"]");
        devTools_->set(L"http://game.test", L"game.test/play/g.swf/slot", slot);
        // Planted by the page: a save of another site in its storage.
        devTools_->set(L"http://game.test", L"victim.test/v.swf/token", slot);
        {
            DialogAnswerer person({DialogAnswerer::typeFolder(L"导出游戏存档", exported.path()),
                                   DialogAnswerer::press(L"导出游戏存档", IDOK)});
            choose(app, kExportSavesItem);
            EXPECT_TRUE(person.done());
            for (const std::wstring& s : person.seen()) seen.push_back(s);
        }
        const int reloads = record_->reloads;
        {
            DialogAnswerer person({DialogAnswerer::typeFolder(L"导入游戏存档", objects),
                                   DialogAnswerer::press(L"导入游戏存档", IDYES),
                                   DialogAnswerer::press(L"导入游戏存档", IDOK)});
            choose(app, kImportSavesItem);
            EXPECT_TRUE(person.done());
            for (const std::wstring& s : person.seen()) seen.push_back(s);
        }
        EXPECT_EQ(record_->reloads, reloads + 1) << "the game loaded again to read its saves";
    });
    EXPECT_EQ(seen, (std::vector<std::wstring>{
                        L"导出游戏存档|",
                        L"导出游戏存档|已导出 1 个存档。",
                        L"导入游戏存档|",
                        L"导入游戏存档|游戏已有 1 个同名存档，导入会替换它们。是否继续？",
                        L"导入游戏存档|已导入 2 个存档；另有 1 个存档属于其他网站，未导入。",
                    }));
    std::string bytes;
    EXPECT_EQ(readWholeFile(
                  wideToUtf8(exported.path() + L"\\#SharedObjects\\game.test\\play\\g.swf\\slot.sol"), bytes),
              ReadResult::Read);
    EXPECT_EQ(bytes, sol("slot"));
    EXPECT_FALSE(platform.folderExists(wideToUtf8(exported.path() + L"\\#SharedObjects\\victim.test")))
        << "a save of another site the page planted was exported";
    EXPECT_EQ(devTools_->item(L"http://game.test", L"game.test/play/g.swf/slot"),
              utf8ToWide(saves::base64Encode(sol("new slot"))));
    EXPECT_EQ(devTools_->item(L"http://game.test", L"game.test/play/g.swf/第二"),
              utf8ToWide(saves::base64Encode(sol("second"))));
    EXPECT_EQ(devTools_->item(L"http://game.test", L"victim.test/v.swf/token"), slot)
        << "another site's save from the folder was imported over the planted one";
    const FakeDevToolsRecord& r = *devTools_->record();
    EXPECT_EQ(r.pageWorldScripts, 0);
    EXPECT_EQ(r.setsWithPlayersRunning, 0);
    EXPECT_EQ(r.otherOrigins, 0);
}

}  // namespace
}  // namespace wgs::win32
