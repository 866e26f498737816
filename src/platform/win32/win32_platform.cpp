// Win32Platform's lifetime and window classes, and what is not a window: the
// process, files, the clock, the screens, the shell, keeping the machine
// awake and the libraries bound by name.
#include "platform/win32/win32_platform.h"

#include <commctrl.h>
#include <shellapi.h>

#include <ctime>

#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

const wchar_t kMessageClass[] = L"WgsMessages";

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
    services.desktopFolder = &systemDesktopFolder;
    return services;
}

Win32Platform* Win32Platform::current_ = nullptr;

Win32Platform::Win32Platform(HINSTANCE instance, const Win32Services& services)
    : instance_(instance),
      keepAwake_(services.power),
      audio_(services.audio),
      registry_(services.registry),
      desktopFolder_(services.desktopFolder) {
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

    WebControlPane::registerClasses(instance_);
    WebViewPane::registerClass(instance_);
}

Win32Platform::~Win32Platform() {
    sink_ = nullptr;
    if (messageWindow_) DestroyWindow(messageWindow_);
    if (uxtheme_) FreeLibrary(uxtheme_);
    if (current_ == this) current_ = nullptr;
}

// ---- process ----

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
