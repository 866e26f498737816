// Finding and starting the WebView2 runtime without the SDK's loader, under
// Wine, which has no runtime: a registry entry of the tests' own points at
// a folder of their own holding a fake runtime DLL (fake_webview2.h). Every
// way the runtime can be missing, broken or silent must end in "not used",
// with the reason, and nothing left running.
#include "platform/win32/webview2_runtime.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fake_install.h"
#include "fake_webview2.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

using namespace webview2;

class WebView2RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        clearInstalls();
    }
    void TearDown() override {
        clearInstalls();
        OleUninitialize();
    }
};

TEST(WebView2Version, OnlyFourPlainNumbersAreAVersion) {
    struct Case {
        const wchar_t* text;
        bool ok;
        RuntimeVersion version;
    };
    const Case cases[] = {
        {L"120.0.2210.91", true, {{120, 0, 2210, 91}}},
        {L"86.0.616.0", true, {{86, 0, 616, 0}}},
        {L"0.0.0.0", true, {{0, 0, 0, 0}}},
        {L"99999.1.2.3", true, {{99999, 1, 2, 3}}},
        {L"120.0.2210", false, {}},
        {L"120.0.2210.91.5", false, {}},
        {L"120.0.2210.91 ", false, {}},
        {L" 120.0.2210.91", false, {}},
        {L"120..2210.91", false, {}},
        {L"120.0.2210.", false, {}},
        {L"120.0.2210.x", false, {}},
        {L"-1.0.0.0", false, {}},
        {L"100000.0.0.0", false, {}},
        {L"4294967296.0.0.0", false, {}},
        {L"", false, {}},
        {L"Application", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        RuntimeVersion parsed;
        ASSERT_EQ(parseRuntimeVersion(c.text, parsed), c.ok);
        if (c.ok) {
            EXPECT_EQ(compareVersions(parsed, c.version), 0);
        }
    }
    RuntimeVersion a{{120, 0, 2210, 91}}, b{{120, 0, 2211, 0}};
    EXPECT_LT(compareVersions(a, b), 0);
    EXPECT_GT(compareVersions(b, a), 0);
    EXPECT_LT(compareVersions(RuntimeVersion{{85, 9, 9999, 9}}, kOldestRuntime), 0);
    EXPECT_EQ(versionText(a), L"120.0.2210.91");
}

TEST(WebView2Paths, DllLogAndUserDataSitWhereTheyBelong) {
    const std::wstring arch = sizeof(void*) == 8 ? L"x64" : L"x86";
    EXPECT_EQ(runtimeDllPath(L"C:\\R\\Application\\120.0.2210.91\\"),
              L"C:\\R\\Application\\120.0.2210.91\\EBWebView\\" + arch + L"\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(logPathFor(L"C:\\Games\\webgame-shell.exe"), L"C:\\Games\\webgame-shell.log");
    EXPECT_EQ(logPathFor(L"C:\\My.Games\\shell"), L"C:\\My.Games\\shell.log");
    EXPECT_EQ(userDataFolderFor(L"C:\\Games\\webgame-shell.exe"), L"C:\\Games\\webgame-shell.exe.WebView2");
}

// The log beside the program keeps its last lines only: a program started
// every day for years, and a log an older program let grow, both end within
// 64 KB, the newest line last and every line whole.
TEST(WebView2Log, KeepsItsLastWholeLinesWithin64Kb) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log =
        std::wstring(temp) + L"wgs-log-" + std::to_wstring(GetCurrentProcessId()) + L"\\webgame-shell.log";
    CreateDirectoryW(log.substr(0, log.find_last_of(L'\\')).c_str(), nullptr);
    auto read = [&] {
        std::string bytes;
        readWholeFile(wideToUtf8(log), bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string before;  // the file before the program's lines
    };
    const Case cases[] = {
        {"a new log", ""},
        {"a log an older program let grow", std::string(1 << 20, 'o') + "\r\nold line\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replaceWholeFile(wideToUtf8(log), c.before));
        for (int start = 0; start < 2000; ++start)
            appendLogLine(log,
                          L"WebView2 runtime not used: 运行时 " + std::to_wstring(start) + L"\nsecond half");
        const std::string bytes = read();
        EXPECT_LE(bytes.size(), 64u * 1024);
        EXPECT_GT(bytes.size(), 40u * 1024);
        const std::string last = "\xe8\xbf\x90\xe8\xa1\x8c\xe6\x97\xb6 1999 second half\r\n";
        ASSERT_GE(bytes.size(), last.size());
        EXPECT_EQ(bytes.substr(bytes.size() - last.size()), last);
        // Every line whole: a date first, one line break each.
        EXPECT_EQ(bytes.compare(0, 2, "20"), 0) << bytes.substr(0, 40);
        std::size_t lines = 0;
        for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) {
            ++lines;
            if (at + 2 < bytes.size()) {
                EXPECT_EQ(bytes.compare(at + 2, 2, "20"), 0);
            }
        }
        EXPECT_GT(lines, 500u);
        EXPECT_EQ(bytes.find('o' + std::string("ld line")), std::string::npos);
    }
    DeleteFileW(log.c_str());
    RemoveDirectoryW(log.substr(0, log.find_last_of(L'\\')).c_str());
}

// Every way the install can be unusable, each with the reason the log gets.
TEST_F(WebView2RuntimeTest, AnUnusableInstallIsNotUsedAndSaysWhy) {
    struct Case {
        const wchar_t* name;
        const wchar_t* version;  // the folder's name
        const wchar_t* variant;  // the fake DLL put there, or none
        int mode;                // how the fake behaves
        bool registered;         // a registry entry points there
        const wchar_t* why;      // part of the reason
    };
    const Case cases[] = {
        {L"none", L"120.0.2210.91", L"runtime", kFakeSucceeds, false, L"no WebView2 runtime is installed"},
        {L"noversion", L"current", L"runtime", kFakeSucceeds, true, L"names no version"},
        {L"old", L"85.0.564.68", L"runtime", kFakeSucceeds, true, L"is older than 86.0.616.0"},
        {L"nodll", L"120.0.2210.91", nullptr, kFakeSucceeds, true, L"no runtime DLL at"},
        {L"otherversion", L"121.0.0.0", L"runtime", kFakeSucceeds, true,
         L"version 120.0.2210.91 is not its folder's 121.0.0.0"},
        {L"noentry", L"120.0.2210.91", L"noentry", kFakeSucceeds, true,
         L"no entry point CreateWebViewEnvironmentWithOptionsInternal"},
        {L"failsatonce", L"120.0.2210.91", L"runtime", kFakeEnvironmentFailsAtOnce, true,
         L"creating the environment failed at once (0x80070002)"},
        {L"failslater", L"120.0.2210.91", L"runtime", kFakeEnvironmentFailsLater, true,
         L"creating the environment failed (0x80070005)"},
        {L"silent", L"120.0.2210.91", L"runtime", kFakeEnvironmentNeverAnswers, true,
         L"the environment was not created within 1 s"},
        {L"late", L"120.0.2210.91", L"runtime", kFakeEnvironmentAnswersLate, true,
         L"the environment was not created within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        FakeInstall install(c.name, c.version, c.variant);
        if (c.variant) {
            ASSERT_TRUE(install.copied());
        }
        if (c.registered) setInstall(HKEY_CURRENT_USER, install.folder());
        FakeWebView2Record* record = c.variant ? install.load(c.mode) : nullptr;
        {
            WebView2Runtime runtime;
            std::wstring why;
            const DWORD before = GetTickCount();
            EXPECT_FALSE(runtime.start(L"C:\\data", nullptr, 1000, why));
            EXPECT_LT(GetTickCount() - before, 3000u) << "gave up late";
            EXPECT_NE(why.find(c.why), std::wstring::npos) << std::string(why.begin(), why.end());
            EXPECT_FALSE(runtime.started());
            // Asked again, the same answer, and the runtime is not tried twice.
            std::wstring again;
            EXPECT_FALSE(runtime.start(L"C:\\data", nullptr, 1000, again));
            EXPECT_EQ(again, why);
            if (record) {
                EXPECT_LE(record->createCalls, 1);
            }
        }
        // An answer after the wait gave up finds nobody; nothing is left alive.
        MSG message;
        for (int i = 0; i < (c.mode == kFakeEnvironmentAnswersLate ? 40 : 5); ++i) {
            Sleep(20);
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        if (record) {
            EXPECT_EQ(record->liveObjects, 0);
        }
        clearInstalls();
    }
}

TEST_F(WebView2RuntimeTest, AWorkingRuntimeIsCalledAsTheLoaderCallsItAndItsViewsComeFromOneEnvironment) {
    FakeInstall install(L"works", L"120.0.2210.91", L"runtime");
    FakeInstall broken(L"broken", L"80.0.0.0", L"runtime");
    // The per-user install is the one used; the machine-wide one is not looked at.
    setInstall(HKEY_CURRENT_USER, install.folder());
    setInstall(HKEY_LOCAL_MACHINE, broken.folder());
    FakeWebView2Record* record = install.load(kFakeSucceeds);
    ASSERT_NE(record, nullptr);
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    {
        WebView2Runtime runtime;
        std::wstring why;
        ASSERT_TRUE(runtime.start(L"C:\\Games\\webgame-shell.exe.WebView2", nullptr, 2000, why))
            << std::string(why.begin(), why.end());
        EXPECT_EQ(record->createCalls, 1);
        EXPECT_EQ(record->checkRunningInstance, 1);
        EXPECT_EQ(record->runtimeType, 0);
        EXPECT_EQ(record->hadOptions, 0);
        EXPECT_STREQ(record->userDataFolder, L"C:\\Games\\webgame-shell.exe.WebView2");
        EXPECT_EQ(runtime.install().folder, install.folder());

        ICoreWebView2Controller* first = runtime.createController(parent, nullptr, 2000, why);
        ICoreWebView2Controller* second = runtime.createController(parent, nullptr, 2000, why);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(record->createCalls, 1) << "one environment for every view";
        EXPECT_EQ(record->controllersCreated, 2);
        EXPECT_EQ(record->parent, parent);
        first->Release();
        second->Release();
    }
    EXPECT_EQ(record->liveObjects, 0) << "a reference kept or dropped too many";
    DestroyWindow(parent);

    // Only a machine-wide install: it is found.
    clearInstalls();
    FakeInstall machine(L"machine", L"120.0.2210.91", L"runtime");
    setInstall(HKEY_LOCAL_MACHINE, machine.folder());
    RuntimeInstall found;
    std::wstring why;
    ASSERT_TRUE(findRuntime(found, why));
    EXPECT_EQ(found.folder, machine.folder());
}

TEST_F(WebView2RuntimeTest, AViewThatFailsOrNeverComesIsNotUsed) {
    struct Case {
        const wchar_t* name;
        int mode;
        const wchar_t* why;
    };
    const Case cases[] = {
        {L"viewfails", kFakeControllerFails, L"creating the view failed (0x80004005)"},
        {L"viewsilent", kFakeControllerNeverAnswers, L"the view was not created within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        FakeInstall install(c.name, L"120.0.2210.91", L"runtime");
        setInstall(HKEY_CURRENT_USER, install.folder());
        FakeWebView2Record* record = install.load(c.mode);
        ASSERT_NE(record, nullptr);
        {
            WebView2Runtime runtime;
            std::wstring why;
            ASSERT_TRUE(runtime.start(L"C:\\data", nullptr, 2000, why));
            EXPECT_EQ(runtime.createController(nullptr, nullptr, 1000, why), nullptr);
            EXPECT_NE(why.find(c.why), std::wstring::npos) << std::string(why.begin(), why.end());
        }
        EXPECT_EQ(record->liveObjects, 0);
        clearInstalls();
    }
}

TEST(WebView2Wait, TheProgramsOwnPostedMessagesWaitUntilAfter) {
    HWND held = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND other = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    PostMessageW(held, WM_APP + 7, 1, 2);
    PostMessageW(other, WM_APP + 8, 0, 0);
    int spins = 0;
    EXPECT_FALSE(pumpUntil([&] { return ++spins > 1000000; }, 100, held));
    // The other window's message went through the wait; the held one is still queued.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, other, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&message, held, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_EQ(message.lParam, 2);
    DestroyWindow(held);
    DestroyWindow(other);
}

}  // namespace
}  // namespace wgs::win32
