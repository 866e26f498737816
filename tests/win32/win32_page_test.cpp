// What a page may do on Windows: new windows open in popup windows of the
// program (or not at all), no navigation reaches a handler of the system,
// downloads ask first, and an outage is ridden out with retries.
//
// Wine runs no page here, so the control's events that only a page causes
// (NewWindow3, TitleChange, WindowClosing) are sent to the pane's event sink
// as the control sends them; navigation errors and the navigations a
// program starts are Wine's own.
#include <gtest/gtest.h>
#include <windows.h>
// The declarations below build on windows.h.
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <servprov.h>
#include <urlmon.h>

#include <string>
#include <vector>

#include "platform/win32/page_policy.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_downloads.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_recovery.h"
#include "platform/win32/win32_text.h"
#include "platform_fixture.h"

namespace wgs::win32 {
namespace {

// ---- calling an event sink as the control does

// Event arguments in the order of their declaration; DISPPARAMS gets them last first.
class EventArguments {
public:
    ~EventArguments() {
        for (BSTR s : strings_) SysFreeString(s);
    }
    EventArguments& text(const wchar_t* value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(value);
        strings_.push_back(v.bstrVal);
        values_.push_back(v);
        return *this;
    }
    // A string passed as a VARIANT*, the way URL and frame names come.
    EventArguments& textByReference(const wchar_t* value) {
        VARIANT inner;
        VariantInit(&inner);
        inner.vt = VT_BSTR;
        inner.bstrVal = SysAllocString(value);
        strings_.push_back(inner.bstrVal);
        return byReference(inner);
    }
    EventArguments& numberByReference(long value) {
        VARIANT inner;
        VariantInit(&inner);
        inner.vt = VT_I4;
        inner.lVal = value;
        return byReference(inner);
    }
    EventArguments& number(long value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        values_.push_back(v);
        return *this;
    }
    EventArguments& flag(bool value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        values_.push_back(v);
        return *this;
    }
    EventArguments& flagOut(VARIANT_BOOL* value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL | VT_BYREF;
        v.pboolVal = value;
        values_.push_back(v);
        return *this;
    }
    EventArguments& object(IDispatch* value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = value;
        values_.push_back(v);
        return *this;
    }
    EventArguments& objectOut(IDispatch** value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH | VT_BYREF;
        v.ppdispVal = value;
        values_.push_back(v);
        return *this;
    }

    void fire(IDispatch* sink, DISPID id) {
        std::vector<VARIANT> reversed(values_.rbegin(), values_.rend());
        DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        ASSERT_EQ(sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr),
                  S_OK);
    }

private:
    EventArguments& byReference(const VARIANT& inner) {
        inners_.push_back(new VARIANT(inner));
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_VARIANT | VT_BYREF;
        v.pvarVal = inners_.back();
        values_.push_back(v);
        return *this;
    }
    std::vector<VARIANT> values_;
    std::vector<BSTR> strings_;
    struct Owned {
        std::vector<VARIANT*> items;
        ~Owned() {
            for (VARIANT* v : items) delete v;
        }
        void push_back(VARIANT* v) { items.push_back(v); }
        VARIANT* back() const { return items.back(); }
    } inners_;
};

BOOL CALLBACK collectPopup(HWND window, LPARAM data) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpW(name, L"WgsPopup") == 0) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> popupWindows() {
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), &collectPopup, reinterpret_cast<LPARAM>(&found));
    return found;
}

WebControlPane* paneIn(HWND window) {
    HWND child = FindWindowExW(window, nullptr, L"WgsBrowserPane", nullptr);
    return child ? WebControlPane::fromWindow(child) : nullptr;
}

std::wstring captionOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool sameObject(IUnknown* a, IUnknown* b) {
    IUnknown* x = nullptr;
    IUnknown* y = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
    const bool same = x && x == y;
    if (x) x->Release();
    if (y) y->Release();
    return same;
}

class PageTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        ASSERT_TRUE(platform.initializeEngine());
        main = makeWindow("未设置名称   V1.3");
        const Size client = platform.clientSize(main);
        pane = platform.createBrowser(main, Rect{0, 0, client.width, client.height}, BrowserSettings{});
        ASSERT_NE(pane, 0u);
        platform.showWindow(main, ShowCommand::Show);
        browser = WebControlPane::fromWindow(hwnd(pane));
        ASSERT_NE(browser, nullptr);
        ASSERT_NE(browser->eventSink(), nullptr) << "the pane listens to the control's events";
    }
    void TearDown() override {
        PlatformFixture::TearDown();
        platform.pumpPending();
        platform.shutdownEngine();
    }

    // A page of `from` asks for a new window: the window it got, or null.
    IDispatch* requestWindow(WebControlPane* from, const wchar_t* address, VARIANT_BOOL& cancel) {
        IDispatch* made = nullptr;
        cancel = VARIANT_FALSE;
        EventArguments()
            .objectOut(&made)
            .flagOut(&cancel)
            .number(0x2 /* NWMF_USERINITED */)
            .text(L"http://game.example/")
            .text(address)
            .fire(from->eventSink(), DISPID_NEWWINDOW3);
        return made;
    }

    Handle main = 0;
    Handle pane = 0;
    WebControlPane* browser = nullptr;
};

// ---- what opens where

TEST(Win32AddressPolicy, OnlyWebAddressesAndBlankOpenInAWindowOfTheProgram) {
    struct Case {
        const wchar_t* address;
        bool popup;
        bool pane;
    };
    const Case cases[] = {
        {L"http://game.example/login", true, true},
        {L"HTTPS://game.example/", true, true},
        {L"about:blank", true, true},
        {L"About:Blank", true, true},
        {L"", true, true},  // window.open() without an address
        {L"about:home", false, true},
        {L"file:///C:/Windows/notepad.exe", false, true},
        {L"C:\\games\\index.html", false, true},
        {L"javascript:alert(1)", false, true},
        {L"res://ieframe.dll/dnserror.htm", false, true},
        {L"mailto:someone@example.com", false, false},
        {L"tencent://message/?uin=1", false, false},
        {L"ms-settings:privacy", false, false},
        {L"shell:startup", false, false},
        {L"view-source:http://game.example/", false, false},
        {L"  mailto:someone@example.com", false, false},  // leading blanks are skipped
        {L"its:C:\\x.chm::/a.htm", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opensInPopupWindow(c.address), c.popup) << wideToUtf8(c.address);
        EXPECT_EQ(loadsInPane(c.address), c.pane) << wideToUtf8(c.address);
    }
    EXPECT_EQ(schemeOf(L"Tencent://x"), L"tencent");
    EXPECT_EQ(schemeOf(L"/relative/path"), L"");
}

TEST_F(PageTest, ANewWindowForAWebAddressOpensInAPopupOfTheProgram) {
    VARIANT_BOOL cancel = VARIANT_TRUE;
    IDispatch* made = requestWindow(browser, L"http://game.example/login", cancel);
    EXPECT_EQ(cancel, VARIANT_FALSE);
    ASSERT_NE(made, nullptr) << "the control gets a new control for the window";
    const std::vector<HWND> popups = popupWindows();
    ASSERT_EQ(popups.size(), 1u);
    HWND popup = popups[0];
    EXPECT_EQ(GetWindow(popup, GW_OWNER), hwnd(main));
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_EQ(GetMenu(popup), nullptr);
    const LONG_PTR style = GetWindowLongPtrW(popup, GWL_STYLE);
    const LONG_PTR wanted = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    EXPECT_EQ(style & wanted, wanted) << "it can be moved, resized and closed";
    EXPECT_TRUE(GetWindowLongPtrW(popup, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // Its pane is the control handed back, registered for target names.
    WebControlPane* popupPane = paneIn(popup);
    ASSERT_NE(popupPane, nullptr);
    EXPECT_TRUE(sameObject(made, popupPane->dispatch()));
    IWebBrowser2* web = nullptr;
    ASSERT_EQ(made->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&web)), S_OK);
    VARIANT_BOOL registered = VARIANT_FALSE;
    web->get_RegisterAsBrowser(&registered);
    EXPECT_EQ(registered, VARIANT_TRUE);
    web->Release();

    // The pane fills the window as it is resized.
    SetWindowPos(popup, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{}, inner{};
    GetClientRect(popup, &client);
    GetClientRect(popupPane->window(), &inner);
    EXPECT_EQ(inner.right, client.right);
    EXPECT_EQ(inner.bottom, client.bottom);

    // The caption is the page's title; the program's own window keeps its caption.
    EventArguments().text(L"登录 - 游戏").fire(popupPane->eventSink(), DISPID_TITLECHANGE);
    EXPECT_EQ(captionOf(popup), L"登录 - 游戏");
    EventArguments().text(L"别的标题").fire(browser->eventSink(), DISPID_TITLECHANGE);
    EXPECT_EQ(captionOf(hwnd(main)), L"未设置名称   V1.3");

    // Not a window of the program: nothing of it is reported.
    platform.pumpPending();
    const std::string popupHandle = "@" + std::to_string(reinterpret_cast<std::uintptr_t>(popup));
    for (const std::string& e : sink.events) EXPECT_EQ(e.find(popupHandle), std::string::npos) << e;

    // window.close() closes it, once the event has returned.
    VARIANT_BOOL closing = VARIANT_FALSE;
    EventArguments().flag(false).flagOut(&closing).fire(popupPane->eventSink(), DISPID_WINDOWCLOSING);
    EXPECT_EQ(closing, VARIANT_TRUE) << "the control does not close by itself";
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(popup); }));
    made->Release();
}

TEST_F(PageTest, PopupsAreOwnedByTheProgramsWindowAndGoWithIt) {
    VARIANT_BOOL cancel = VARIANT_TRUE;
    IDispatch* first = requestWindow(browser, L"http://game.example/a", cancel);
    ASSERT_NE(first, nullptr);
    HWND a = popupWindows().at(0);
    // A popup's page opens the next one: owned by the program's window too.
    IDispatch* second = requestWindow(paneIn(a), L"about:blank", cancel);
    ASSERT_NE(second, nullptr);
    std::vector<HWND> popups = popupWindows();
    ASSERT_EQ(popups.size(), 2u);
    HWND b = popups[0] == a ? popups[1] : popups[0];
    EXPECT_EQ(GetWindow(b, GW_OWNER), hwnd(main));
    first->Release();
    second->Release();

    // Keys in a popup are the page's: the program's keys are for its own windows.
    sink.keys.clear();
    PostMessageW(GetWindow(paneIn(b)->window(), GW_CHILD), WM_KEYDOWN, VK_F5, 0);
    platform.pumpPending();
    EXPECT_TRUE(sink.keys.empty());

    platform.destroyWindow(main);
    windows.clear();
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

TEST_F(PageTest, APageSizesItsPopupButNeverTheProgramsWindow) {
    VARIANT_BOOL cancel = VARIANT_TRUE;
    IDispatch* made = requestWindow(browser, L"http://game.example/login", cancel);
    ASSERT_NE(made, nullptr);
    HWND popup = popupWindows().at(0);
    WebControlPane* popupPane = paneIn(popup);
    auto hostSize = [](WebControlPane* pane, long& width, long& height) {
        VARIANT cx, cy;
        VariantInit(&cx);
        cx.vt = VT_I4 | VT_BYREF;
        cx.plVal = &width;
        VariantInit(&cy);
        cy.vt = VT_I4 | VT_BYREF;
        cy.plVal = &height;
        VARIANT reversed[2] = {cy, cx};
        DISPPARAMS parameters{reversed, nullptr, 2, 0};
        pane->eventSink()->Invoke(DISPID_CLIENTTOHOSTWINDOW, IID_NULL, 0, DISPATCH_METHOD, &parameters,
                                  nullptr, nullptr, nullptr);
    };
    auto place = [](WebControlPane* pane, long left, long top, long width, long height) {
        EventArguments().number(left).fire(pane->eventSink(), DISPID_WINDOWSETLEFT);
        EventArguments().number(top).fire(pane->eventSink(), DISPID_WINDOWSETTOP);
        EventArguments().number(width).fire(pane->eventSink(), DISPID_WINDOWSETWIDTH);
        EventArguments().number(height).fire(pane->eventSink(), DISPID_WINDOWSETHEIGHT);
    };

    // window.open(..., "width=500,height=300"): the page's area, the window around it.
    long width = 500, height = 300;
    hostSize(popupPane, width, height);
    place(popupPane, 30, 40, width, height);
    RECT client{}, outer{};
    GetClientRect(popup, &client);
    GetWindowRect(popup, &outer);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, 40);

    // The program's own window keeps its place and size whatever its page asks.
    const Rect before = platform.windowRect(main);
    width = 500;
    height = 300;
    hostSize(browser, width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 300);
    place(browser, 0, 0, 10, 10);
    EXPECT_EQ(platform.windowRect(main), before);
    made->Release();
}

TEST_F(PageTest, ANewWindowForAnyOtherSchemeIsCancelled) {
    for (const wchar_t* address : {L"mailto:someone@example.com", L"file:///C:/Windows/notepad.exe",
                                   L"javascript:alert(1)", L"tencent://message/?uin=1", L"ms-settings:"}) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        IDispatch* made = requestWindow(browser, address, cancel);
        EXPECT_EQ(cancel, VARIANT_TRUE) << wideToUtf8(address);
        EXPECT_EQ(made, nullptr) << wideToUtf8(address);
        EXPECT_TRUE(popupWindows().empty()) << wideToUtf8(address);
    }
}

TEST_F(PageTest, WindowCloseLeavesTheProgramsWindowAlone) {
    VARIANT_BOOL closing = VARIANT_FALSE;
    EventArguments().flag(false).flagOut(&closing).fire(browser->eventSink(), DISPID_WINDOWCLOSING);
    EXPECT_EQ(closing, VARIANT_TRUE);
    platform.pumpPending();
    EXPECT_TRUE(IsWindow(hwnd(main)));
    EXPECT_EQ(sink.count("close", main), 0);
}

TEST_F(PageTest, NoNavigationOfThePageOrItsFramesReachesAHandlerOfTheSystem) {
    struct Case {
        const wchar_t* address;
        bool cancelled;
    };
    const Case cases[] = {{L"http://game.example/next", false},
                          {L"mailto:someone@example.com", true},
                          {L"tencent://message/?uin=1", true},
                          {L"about:blank", false}};
    for (IDispatch* frame : {browser->dispatch(), static_cast<IDispatch*>(browser->eventSink())}) {
        for (const Case& c : cases) {
            VARIANT_BOOL cancel = VARIANT_FALSE;
            EventArguments()
                .object(frame)
                .textByReference(c.address)
                .numberByReference(0)
                .textByReference(L"")
                .textByReference(L"")
                .textByReference(L"")
                .flagOut(&cancel)
                .fire(browser->eventSink(), DISPID_BEFORENAVIGATE2);
            EXPECT_EQ(cancel == VARIANT_TRUE, c.cancelled) << wideToUtf8(c.address);
        }
    }
    // Wine's own navigation: the refused address never becomes the page's.
    platform.browserNavigate(pane, "about:blank");
    ASSERT_TRUE(pumpUntil([&] { return platform.browserLocation(pane) == "about:blank"; }));
    platform.browserNavigate(pane, "mailto:someone@example.com");
    pumpUntil([] { return false; });
    EXPECT_EQ(platform.browserLocation(pane), "about:blank");
}

// ---- downloads

TEST(Win32Downloads, TheSuggestedNameComesFromTheAddressAndIsAValidFileName) {
    struct Case {
        const wchar_t* address;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"http://game.example/files/client.zip", L"client.zip"},
        {L"http://game.example/files/client.zip?version=3#top", L"client.zip"},
        {L"http://game.example/%E6%B8%B8%E6%88%8F%201.exe", L"游戏 1.exe"},
        {L"http://game.example/bad%ZZname.txt", L"bad%ZZname.txt"},
        {L"http://game.example/a%3Cb%3E.txt", L"a_b_.txt"},
        {L"http://game.example/", L"download"},
        {L"http://game.example", L"download"},
        {L"http://game.example/dots...", L"dots"},
        {L"http://game.example/con.txt", L"_con.txt"},
        {L"about:blank", L"download"},
        {L"file:///C:/games/save.dat", L"save.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(suggestedFileName(c.address), c.name) << wideToUtf8(c.address);
    const std::wstring longName(300, L'x');
    const std::wstring shortened = suggestedFileName(L"http://game.example/" + longName + L".zip");
    EXPECT_LE(shortened.size(), 200u);
    EXPECT_EQ(shortened.substr(shortened.size() - 4), L".zip");
}

// The Save dialog, the Downloads folder and the message box, answered by the test.
struct DownloadRecord {
    bool confirm = true;
    std::wstring answer;
    std::wstring downloads;
    int dialogs = 0;
    HWND owner = nullptr;
    std::wstring initialFolder;
    std::wstring offeredName;
    bool overwritePrompt = false;
    std::vector<std::wstring> messages;
};
DownloadRecord* downloadRecord = nullptr;

BOOL WINAPI fakeSaveDialog(LPOPENFILENAMEW dialog) {
    DownloadRecord& r = *downloadRecord;
    ++r.dialogs;
    r.owner = dialog->hwndOwner;
    r.initialFolder = dialog->lpstrInitialDir ? dialog->lpstrInitialDir : L"";
    r.offeredName = dialog->lpstrFile;
    r.overwritePrompt = (dialog->Flags & OFN_OVERWRITEPROMPT) != 0;
    if (!r.confirm) return FALSE;
    lstrcpynW(dialog->lpstrFile, r.answer.c_str(), static_cast<int>(dialog->nMaxFile));
    return TRUE;
}

HRESULT WINAPI fakeKnownFolder(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) {
    const std::wstring& folder = downloadRecord->downloads;
    *path = static_cast<PWSTR>(CoTaskMemAlloc((folder.size() + 1) * sizeof(wchar_t)));
    lstrcpyW(*path, folder.c_str());
    return S_OK;
}

int WINAPI fakeMessageBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
    downloadRecord->messages.push_back(text);
    return IDOK;
}

class DownloadTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        downloadRecord = &record;
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"wgs downloads " + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(root.c_str(), nullptr);
        record.downloads = root + L"\\Downloads";
        CreateDirectoryW(record.downloads.c_str(), nullptr);
        source = root + L"\\level 1.bin";
        record.answer = record.downloads + L"\\关卡 1.bin";
        functions.getSaveFileName = &fakeSaveDialog;
        functions.knownFolderPath = &fakeKnownFolder;
        functions.messageBox = &fakeMessageBox;
    }
    void TearDown() override {
        removeAll(record.downloads);
        DeleteFileW(source.c_str());
        RemoveDirectoryW(record.downloads.c_str());
        RemoveDirectoryW(root.c_str());
        downloadRecord = nullptr;
        PageTest::TearDown();
    }

    static void removeAll(const std::wstring& folder) {
        for (const std::wstring& name : filesIn(folder)) DeleteFileW((folder + L"\\" + name).c_str());
    }
    static std::vector<std::wstring> filesIn(const std::wstring& folder) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }
    static void writeFile(const std::wstring& path, const std::string& bytes) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    static std::string readFile(const std::wstring& path) {
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "(missing)";
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        CloseHandle(file);
        return bytes;
    }
    std::wstring sourceAddress() const {
        std::wstring url = L"file:///";
        for (wchar_t c : source) {
            if (c == L'\\') {
                url += L'/';
            } else if (c == L' ') {
                url += L"%20";
            } else {
                url += c;
            }
        }
        return url;
    }

    // The pane's control asks our manager to download the source.
    HRESULT download() {
        IDownloadManager* manager = newDownloadManager(hwnd(pane), functions);
        IMoniker* moniker = nullptr;
        IBindCtx* context = nullptr;
        EXPECT_EQ(CreateURLMonikerEx(nullptr, sourceAddress().c_str(), &moniker, URL_MK_UNIFORM), S_OK);
        EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
        const HRESULT result =
            manager->Download(moniker, context, BINDVERB_GET, 0, nullptr, nullptr, nullptr, CP_UTF8);
        context->Release();
        moniker->Release();
        manager->Release();
        return result;
    }

    DownloadRecord record;
    DownloadFunctions functions;
    std::wstring root;
    std::wstring source;
};

TEST_F(DownloadTest, TheControlGetsOurDownloadManagerFromItsSite) {
    IServiceProvider* services = nullptr;
    ASSERT_EQ(
        browser->clientSite()->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)),
        S_OK);
    // {988934A4-064B-11D3-BB80-00104B35E7F9}: SID_SDownloadManager and IID_IDownloadManager.
    const GUID downloadManager = {
        0x988934A4, 0x064B, 0x11D3, {0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9}};
    IUnknown* manager = nullptr;
    EXPECT_EQ(services->QueryService(downloadManager, downloadManager, reinterpret_cast<void**>(&manager)),
              S_OK);
    ASSERT_NE(manager, nullptr);
    manager->Release();
    IUnknown* other = nullptr;
    EXPECT_NE(services->QueryService(IID_IWebBrowser2, IID_IUnknown, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(other, nullptr);
    services->Release();
}

TEST_F(DownloadTest, TheUserIsAskedFirstAndTheFileArrivesWhole) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
    writeFile(source, bytes);
    EXPECT_EQ(download(), S_OK);
    EXPECT_EQ(record.dialogs, 1);
    EXPECT_EQ(record.owner, hwnd(main));
    EXPECT_EQ(record.initialFolder, record.downloads);
    EXPECT_EQ(record.offeredName, L"level 1.bin");
    EXPECT_TRUE(record.overwritePrompt);
    // The transfer runs from the loop; the file appears once complete.
    EXPECT_TRUE(pumpUntil([&] {
        return filesIn(record.downloads) == std::vector<std::wstring>{L"关卡 1.bin"} &&
               readFile(record.answer).size() == bytes.size();
    }));
    EXPECT_EQ(readFile(record.answer), bytes);
    EXPECT_TRUE(record.messages.empty());
}

TEST_F(DownloadTest, CancellingTheDialogWritesNothing) {
    writeFile(source, "content");
    record.confirm = false;
    EXPECT_EQ(download(), S_OK) << "the control's own download does not take over";
    EXPECT_EQ(record.dialogs, 1);
    pumpUntil([] { return false; });
    EXPECT_TRUE(filesIn(record.downloads).empty());
    EXPECT_TRUE(record.messages.empty());
}

TEST_F(DownloadTest, AFailedTransferLeavesTheOldFileAndSaysSo) {
    writeFile(record.answer, "old");  // the user chose to replace this file
    EXPECT_EQ(download(), S_OK);      // the source does not exist
    ASSERT_TRUE(pumpUntil([&] { return !record.messages.empty(); }));
    EXPECT_NE(record.messages[0].find(record.answer), std::wstring::npos);
    EXPECT_EQ(readFile(record.answer), "old");
    EXPECT_EQ(filesIn(record.downloads), std::vector<std::wstring>{L"关卡 1.bin"})
        << "no temporary file left";
}

// ---- outages

TEST(Win32Outages, OnlyAnUnreachableNetworkOrServerIsAnOutage) {
    struct Case {
        long status;
        bool outage;
    };
    const Case cases[] = {
        {static_cast<long>(INET_E_NO_SESSION), true},
        {static_cast<long>(INET_E_CANNOT_CONNECT), true},
        {static_cast<long>(INET_E_RESOURCE_NOT_FOUND), true},
        {static_cast<long>(INET_E_DATA_NOT_AVAILABLE), true},
        {static_cast<long>(INET_E_DOWNLOAD_FAILURE), true},
        {static_cast<long>(INET_E_CONNECTION_TIMEOUT), true},
        {static_cast<long>(INET_E_OBJECT_NOT_FOUND), false},  // the server answered: no such page
        {static_cast<long>(INET_E_INVALID_URL), false},
        {static_cast<long>(INET_E_SECURITY_PROBLEM), false},
        {static_cast<long>(INET_E_TERMINATED_BIND), false},  // stopped
        {static_cast<long>(E_ABORT), false},                 // the user cancelled
        {404, false},
        {503, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOutage(c.status), c.outage) << std::hex << c.status;
}

TEST(Win32Outages, TheRetryBacksOffPerAddressAndStartsAfreshAfterALoad) {
    const long down = static_cast<long>(INET_E_CANNOT_CONNECT);
    NavigationRetry retry;
    EXPECT_FALSE(retry.failed(L"http://a/", 404));
    EXPECT_FALSE(retry.due());
    std::vector<int> delays;
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(retry.failed(L"http://a/", down));
        delays.push_back(retry.delayMs());
        EXPECT_EQ(retry.take(), L"http://a/");
        EXPECT_FALSE(retry.due());
    }
    EXPECT_EQ(delays, (std::vector<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    ASSERT_TRUE(retry.failed(L"http://b/", down));  // another address starts at the first delay
    EXPECT_EQ(retry.delayMs(), 2000);
    retry.loaded();
    EXPECT_FALSE(retry.due());
    ASSERT_TRUE(retry.failed(L"http://b/", down));
    EXPECT_EQ(retry.delayMs(), 2000);
    retry.cancel();
    EXPECT_FALSE(retry.due());
}

TEST_F(PageTest, AnUnreachableServerIsRetriedUntilTheProgramNavigates) {
    // Nothing listens on the discard port: Wine reports the navigation's error itself.
    platform.browserNavigate(pane, "http://127.0.0.1:9/");
    ASSERT_TRUE(pumpUntil([&] { return browser->retry().due(); }));
    EXPECT_EQ(browser->retry().address(), L"http://127.0.0.1:9/");
    EXPECT_EQ(browser->retry().delayMs(), 2000);
    // Two seconds later the pane tries again by itself, and waits longer after that.
    const DWORD start = GetTickCount();
    while (browser->retry().delayMs() == 2000 && GetTickCount() - start < 6000) {
        platform.pumpPending();
        Sleep(20);
    }
    EXPECT_EQ(browser->retry().delayMs(), 4000);
    EXPECT_GE(GetTickCount() - start, 1500u);
    EXPECT_TRUE(browser->retry().due());
    // A navigation of the program's own drops the pending retry.
    platform.browserNavigate(pane, "about:blank");
    EXPECT_FALSE(browser->retry().due());
    platform.browserReload(pane);
    EXPECT_FALSE(browser->retry().due());
}

TEST_F(PageTest, OnlyTheTopLevelNavigationsOutageIsRetried) {
    auto fail = [&](IDispatch* frame, long status, const wchar_t* address = L"http://game.example/") {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        EventArguments()
            .object(frame)
            .textByReference(address)
            .textByReference(L"")
            .numberByReference(status)
            .flagOut(&cancel)
            .fire(browser->eventSink(), DISPID_NAVIGATEERROR);
        return cancel;
    };
    auto completeAt = [&](IDispatch* frame, const wchar_t* address) {
        EventArguments().object(frame).textByReference(address).fire(browser->eventSink(),
                                                                     DISPID_DOCUMENTCOMPLETE);
    };
    auto complete = [&](IDispatch* frame) { completeAt(frame, L"http://game.example/"); };
    IDispatch* frame = browser->eventSink();  // any object but the pane's control
    IDispatch* top = browser->dispatch();

    EXPECT_EQ(fail(frame, static_cast<long>(INET_E_CANNOT_CONNECT)), VARIANT_FALSE);
    EXPECT_FALSE(browser->retry().due()) << "a frame's error is the page's business";
    fail(top, static_cast<long>(E_ABORT));
    EXPECT_FALSE(browser->retry().due()) << "a navigation the user stopped is no outage";
    fail(top, 503);
    EXPECT_FALSE(browser->retry().due());

    EXPECT_EQ(fail(top, static_cast<long>(INET_E_RESOURCE_NOT_FOUND)), VARIANT_TRUE)
        << "our page instead of the control's";
    EXPECT_TRUE(browser->retry().due());
    const std::wstring ourPage = L"res://" + exePath() + L"/retry.html#2|1|http%3A%2F%2Fgame.example%2F";
    ASSERT_TRUE(pumpUntil([&] { return browser->lastLoad() == ourPage; })) << browser->lastLoad();
    completeAt(top, ourPage.c_str());
    EXPECT_TRUE(browser->retry().due()) << "our page is not the game";
    fail(top, static_cast<long>(INET_E_CANNOT_CONNECT));
    EXPECT_EQ(browser->retry().delayMs(), 4000);
    ASSERT_TRUE(pumpUntil([&] { return browser->lastLoad().find(L"#4|2|") != std::wstring::npos; }))
        << "the next wait and attempt: " << browser->lastLoad();
    EXPECT_EQ(fail(top, static_cast<long>(INET_E_CANNOT_CONNECT)), VARIANT_TRUE);
    fail(top, static_cast<long>(INET_E_CANNOT_CONNECT));
    EXPECT_EQ(browser->retry().delayMs(), 16000);
    // Our page failing (no HTML engine, say) is no outage of the game.
    EXPECT_EQ(fail(top, static_cast<long>(INET_E_RESOURCE_NOT_FOUND), ourPage.c_str()), VARIANT_FALSE);
    EXPECT_EQ(browser->retry().address(), L"http://game.example/");
    EXPECT_EQ(browser->retry().delayMs(), 16000);
    completeAt(top,
               L"res://ieframe.dll/dnserror.htm#http://game.example/");  // an error page of the control's
    complete(top);  // the failed navigation's end, if the control sends one
    complete(frame);
    EXPECT_TRUE(browser->retry().due());
    complete(top);  // the page itself: loaded
    EXPECT_FALSE(browser->retry().due());
    fail(top, static_cast<long>(INET_E_RESOURCE_NOT_FOUND));
    EXPECT_EQ(browser->retry().delayMs(), 2000) << "the next outage starts afresh";
}

TEST(Win32Outages, OurPageIsToldTheWaitTheAttemptAndTheAddressAsText) {
    struct Case {
        const wchar_t* exe;
        const wchar_t* address;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Games\\webgame-shell.exe", L"http://game.example/a?b=1&c=2#top",
         L"res://C:\\Games\\webgame-shell.exe/"
         L"retry.html#8|3|http%3A%2F%2Fgame.example%2Fa%3Fb%3D1%26c%3D2%23top"},
        // The fields are split at '|': one in the address cannot make a field of its own.
        {L"C:\\g.exe", L"http://x/|<b>", L"res://C:\\g.exe/retry.html#8|3|http%3A%2F%2Fx%2F%7C%3Cb%3E"},
        {L"C:\\游戏 目录\\webgame-shell.exe", L"http://游戏.example/",
         L"res://C:\\游戏 目录\\webgame-shell.exe/retry.html#8|3|http%3A%2F%2F%E6%B8%B8%E6%88%8F.example%2F"},
        // A folder whose name would end or escape the resource's path: the control's own page.
        {L"C:\\#1\\webgame-shell.exe", L"http://x/", L""},
        {L"C:\\100%\\webgame-shell.exe", L"http://x/", L""},
        {L"", L"http://x/", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(retryPageAddress(c.exe, 8, 3, c.address), c.expected);
}

TEST(Win32Outages, OurPageIsAnHtmlResourceOfTheExeInChinese) {
    HRSRC found = FindResourceW(nullptr, L"RETRY.HTML", MAKEINTRESOURCEW(23));
    ASSERT_NE(found, nullptr) << "res://<exe>/retry.html names an RT_HTML resource";
    HGLOBAL loaded = LoadResource(nullptr, found);
    ASSERT_NE(loaded, nullptr);
    const std::string page(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("IE=edge"), std::string::npos);
    for (const char* words :
         {u8"\u6b63\u5728\u7b49\u5f85\u6e38\u620f\u670d\u52a1\u5668",  // 正在等待游戏服务器
          u8"\u65e0\u9700\u4efb\u4f55\u64cd\u4f5c"}) {                 // 无需任何操作
        EXPECT_NE(page.find(words), std::string::npos) << "the page's words, in UTF-8";
    }
    EXPECT_NE(page.find("location.hash"), std::string::npos);
    EXPECT_EQ(page.find("innerHTML"), std::string::npos) << "the address goes in as text, never as markup";
}

TEST_F(PageTest, F5OnOurPageLoadsTheGameAtOnce) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EventArguments()
        .object(browser->dispatch())
        .textByReference(L"http://game.example/")
        .textByReference(L"")
        .numberByReference(static_cast<long>(INET_E_CANNOT_CONNECT))
        .flagOut(&cancel)
        .fire(browser->eventSink(), DISPID_NAVIGATEERROR);
    ASSERT_EQ(cancel, VARIANT_TRUE);
    ASSERT_TRUE(pumpUntil([&] { return schemeOf(browser->lastLoad()) == L"res"; })) << browser->lastLoad();
    platform.browserReload(pane);
    EXPECT_EQ(browser->lastLoad(), L"http://game.example/") << "the game, not our page again";
    EXPECT_FALSE(browser->retry().due());
}

TEST_F(PageTest, ThePageFillsThePaneWithoutABorderAndKeepsItsOwnScrollBars) {
    IDocHostUIHandler* handler = nullptr;
    ASSERT_EQ(
        browser->clientSite()->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&handler)),
        S_OK);
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(handler->GetHostInfo(&info), S_OK);
    handler->Release();
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_THEME);
    EXPECT_FALSE(info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
    EXPECT_FALSE(info.dwFlags & DOCHOSTUIFLAG_DIALOG);
}

}  // namespace
}  // namespace wgs::win32
