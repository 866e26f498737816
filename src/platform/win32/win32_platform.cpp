// Win32Platform itself: its lifetime and window classes, the process, files,
// the clock and the screens, dialogs, the browser pane's calls, the shell,
// power and libraries. Windows, controls and the loop have rooms of their own.
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <ctime>

#include "platform/win32/browser_host.h"
#include "platform/win32/feature_control.h"
#include "platform/win32/resource_ids.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

const wchar_t kMessageClass[] = L"WgsMessages";
constexpr DWORD kThemeNonClient = 1;   // STAP_ALLOW_NONCLIENT
constexpr DWORD kThemeControls = 2;    // STAP_ALLOW_CONTROLS
constexpr DWORD kThemeWebContent = 4;  // STAP_ALLOW_WEBCONTENT

struct PromptRun {
    std::wstring prompt;
    std::wstring initial;
    std::wstring result;
};

INT_PTR CALLBACK promptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            auto* run = reinterpret_cast<PromptRun*>(lParam);
            ShowWindow(GetDlgItem(dialog, WGS_IDC_PROMPT_PASSWORD), SW_HIDE);
            SetDlgItemTextW(dialog, WGS_IDC_PROMPT_LABEL, run->prompt.c_str());
            HWND edit = GetDlgItem(dialog, WGS_IDC_PROMPT_EDIT);
            SetWindowTextW(edit, run->initial.c_str());
            SendMessageW(edit, EM_SETSEL, 0, -1);
            SendMessageW(edit, EM_SCROLLCARET, 0, 0);
            SetFocus(edit);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                auto* run = reinterpret_cast<PromptRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
                run->result = windowText(GetDlgItem(dialog, WGS_IDC_PROMPT_EDIT));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

BOOL CALLBACK themeChanged(HWND window, LPARAM) {
    SendMessageW(window, WM_THEMECHANGED, 0, 0);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL CALLBACK themeChangedTree(HWND window, LPARAM lParam) {
    themeChanged(window, lParam);
    EnumChildWindows(window, &themeChanged, lParam);
    return TRUE;
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* out = reinterpret_cast<std::vector<Rect>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
        out->insert(out->begin(), rectOf(info.rcMonitor));
    } else {
        out->push_back(rectOf(info.rcMonitor));
    }
    return TRUE;
}

}  // namespace

Win32Services Win32Services::system() {
    Win32Services services;
    services.power = PowerFunctions::system();
    services.audio = AudioFunctions::system();
    services.registry = RegistryFunctions::system();
    return services;
}

Win32Platform* Win32Platform::current_ = nullptr;

Win32Platform::Win32Platform(HINSTANCE instance, const Win32Services& services)
    : instance_(instance), keepAwake_(services.power), audio_(services.audio), registry_(services.registry) {
    current_ = this;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    WNDCLASSEXW top{};
    top.cbSize = sizeof top;
    top.style = CS_DBLCLKS;
    top.lpfnWndProc = &Win32Platform::topLevelProc;
    top.hInstance = instance_;
    top.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    if (!top.hIcon) top.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    top.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    top.lpszClassName = kTopLevelClass;
    RegisterClassExW(&top);

    WNDCLASSEXW label{};
    label.cbSize = sizeof label;
    label.lpfnWndProc = &Win32Platform::labelProc;
    label.hInstance = instance_;
    label.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    label.lpszClassName = kLabelClass;
    RegisterClassExW(&label);

    WNDCLASSEXW messages{};
    messages.cbSize = sizeof messages;
    messages.lpfnWndProc = &Win32Platform::messageProc;
    messages.hInstance = instance_;
    messages.lpszClassName = kMessageClass;
    RegisterClassExW(&messages);
    messageWindow_ =
        CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);

    BrowserPane::registerClasses(instance_);
}

Win32Platform::~Win32Platform() {
    sink_ = nullptr;
    if (messageWindow_) DestroyWindow(messageWindow_);
    if (uxtheme_) FreeLibrary(uxtheme_);
    if (current_ == this) current_ = nullptr;
}

// ---- process ----

bool Win32Platform::initializeEngine() {
    if (oleInitialized_) return true;
    // Before any control exists: the control reads its document mode once, when
    // the process makes its first one. Without the setting a game pane would
    // show pages as in IE7 mode, without canvas; a failure leaves just that.
    ensureStandardsMode(registry_, fileNameOf(exePath()));
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    return oleInitialized_;
}

void Win32Platform::shutdownEngine() {
    if (!oleInitialized_) return;
    OleUninitialize();
    oleInitialized_ = false;
}

std::string Win32Platform::modulePath() {
    const std::wstring path = exePath();
    return path.empty() ? std::string() : wideToUtf8(path);
}

bool Win32Platform::setCurrentDirectory(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str()) != FALSE;
}

void Win32Platform::exitProcess(int code) {
    ExitProcess(static_cast<UINT>(code));
}

ReadResult Win32Platform::readFile(const std::string& path, std::string& bytes) {
    return readWholeFile(path, bytes);
}

std::unique_ptr<FileLock> Win32Platform::lockFile(const std::string& path, int timeoutMs) {
    return win32::lockFile(path, timeoutMs);
}

bool Win32Platform::replaceFile(const std::string& path, const std::string& bytes) {
    return replaceWholeFile(path, bytes);
}

// ---- clock ----

std::int64_t Win32Platform::calendarSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool Win32Platform::localFields(std::int64_t seconds, CalendarFields& out) {
    // 100-ns intervals since 1601, the epoch of FILETIME.
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    constexpr std::int64_t kMaxSeconds = 910692730085LL;  // 30827, the last year SYSTEMTIME holds
    if (seconds < -kEpochDifference || seconds > kMaxSeconds) return false;
    const auto ticks = static_cast<std::uint64_t>(seconds + kEpochDifference) * 10000000ULL;
    FILETIME utcFile;
    utcFile.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffULL);
    utcFile.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&utcFile, &utc)) return false;
    // Uses the daylight-saving rule in force on that date, not today's.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    return true;
}

// ---- screen ----

Rect Win32Platform::primaryScreen() {
    return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<Rect> Win32Platform::monitors() {
    std::vector<Rect> all;
    EnumDisplayMonitors(nullptr, nullptr, &collectMonitor, reinterpret_cast<LPARAM>(&all));
    if (all.empty()) all.push_back(primaryScreen());
    return all;
}
// ---- dialogs ----

void Win32Platform::messageBox(const MessageBoxRequest& request) {
    MessageBoxW(nullptr, gbkToWide(request.text).c_str(), gbkToWide(request.caption).c_str(), request.flags);
}

bool Win32Platform::promptText(Handle owner, const std::string& prompt, const std::string& initial,
                               std::string& result) {
    PromptRun run;
    run.prompt = gbkToWide(prompt);
    run.initial = gbkToWide(initial);
    const INT_PTR outcome = DialogBoxParamW(instance_, MAKEINTRESOURCEW(WGS_IDD_ADDRESS_PROMPT),
                                            windowOf(owner), &promptProc, reinterpret_cast<LPARAM>(&run));
    if (outcome != IDOK) return false;
    result = wideToGbk(run.result);
    return true;
}

bool Win32Platform::setVisualStyle(int style) {
    if (!uxtheme_) uxtheme_ = LoadLibraryW(L"uxtheme.dll");
    if (!uxtheme_) return false;
    FARPROC proc = GetProcAddress(uxtheme_, "SetThemeAppProperties");
    if (!proc) return false;
    auto setProperties = reinterpret_cast<void(WINAPI*)(DWORD)>(reinterpret_cast<void*>(proc));
    const int on = style >= 1 && style <= 3 ? 1 : 0;
    if (on == visualStyle_) return true;
    setProperties(on ? (kThemeNonClient | kThemeControls | kThemeWebContent) : kThemeNonClient);
    visualStyle_ = on;
    // Controls that exist already take the new look at once; later ones at creation.
    EnumThreadWindows(GetCurrentThreadId(), &themeChangedTree, 0);
    return true;
}

// ---- browser ----

Handle Win32Platform::createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) {
    HWND parent = windowOf(window);
    if (!parent) return 0;
    BrowserPane* pane = BrowserPane::create(instance_, parent, rect, WS_VISIBLE | WS_TABSTOP, settings);
    if (!pane) return 0;
    auto n = std::make_unique<Node>();
    n->kind = Kind::Browser;
    n->window = pane->window();
    n->browser = pane;
    registerControl(std::move(n));
    return handleOf(pane->window());
}

void Win32Platform::browserNavigate(Handle browser, const std::string& address) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->navigate(gbkToWide(address));
}

std::string Win32Platform::browserLocation(Handle browser) {
    Node* n = node(browser);
    return n && n->browser ? wideToGbk(n->browser->location()) : std::string();
}

void Win32Platform::browserReload(Handle browser) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->refresh();
}

void Win32Platform::browserSetZoom(Handle browser, int percent) {
    Node* n = node(browser);
    if (n && n->browser) n->browser->setZoom(percent);
}

int Win32Platform::browserZoom(Handle browser) {
    Node* n = node(browser);
    return n && n->browser ? n->browser->zoom() : 100;
}

void Win32Platform::browserSetMuted(Handle browser, bool muted) {
    Node* n = node(browser);
    if (!n || !n->browser) return;
    mutedWanted_ = muted;
    setSessionMuted(audio_, muted);
}

bool Win32Platform::browserMuted(Handle browser) {
    Node* n = node(browser);
    if (!n || !n->browser) return false;
    // The session tells the truth, the volume mixer's changes included.
    bool muted = mutedWanted_;
    readSessionMuted(audio_, muted);
    return muted;
}

// ---- shell ----

Handle Win32Platform::findTopLevelWindow(const std::string& title) {
    HWND found = FindWindowExW(nullptr, nullptr, nullptr, gbkToWide(title).c_str());
    return handleOf(found);
}

void Win32Platform::shellOpen(Handle owner, const std::string& address) {
    ShellExecuteW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner)), L"open",
                  gbkToWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- power ----

void Win32Platform::keepAwake(const std::string& why) {
    keepAwake_.hold(gbkToWide(why));
}

// ---- libraries ----

Handle Win32Platform::loadLibrary(const std::string& name) {
    return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(LoadLibraryA(name.c_str())));
}

void* Win32Platform::libraryFunction(Handle library, const std::string& name) {
    if (library == 0) return nullptr;
    FARPROC proc =
        GetProcAddress(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(library)), name.c_str());
    return reinterpret_cast<void*>(proc);
}

void Win32Platform::freeLibrary(Handle library) {
    if (library != 0) FreeLibrary(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(library)));
}

void Win32Platform::callWorkingSetTrim(void* function) {
    if (!function) return;
    using Trim = BOOL(WINAPI*)(HANDLE, SIZE_T, SIZE_T);
    reinterpret_cast<Trim>(function)(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

}  // namespace wgs::win32
