#include "platform/win32/webview2_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bounded_log.h"
#include "platform/win32/com_object.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

const wchar_t kWebView2ClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";

namespace {

std::wstring hresultText(HRESULT result) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The registry's string value, or false when it is missing or no string.
bool readString(HKEY root, const wchar_t* key, const wchar_t* name, std::wstring& out) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    bool ok = RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 64 * 1024;
    if (ok) {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        ok = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
             ERROR_SUCCESS;
        if (ok) out.assign(data.data());
    }
    RegCloseKey(opened);
    return ok;
}

std::wstring withoutTrailingSlashes(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring lastComponent(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Completion handlers: they keep what they were given until the waiting
// side takes it. One that answers after the wait gave up finds nobody and
// lets go of what it got.
template <typename Interface, typename Result>
class CompletionHandler : public ComObject<Interface> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, Result* result) override {
        if (answered_) return S_OK;
        answered_ = true;
        error_ = errorCode;
        if (!abandoned_ && result) {
            result_ = result;
            result_->AddRef();
        }
        return S_OK;
    }

    explicit CompletionHandler(const IID& iid) : ComObject<Interface>(iid) {}
    bool answered() const { return answered_; }
    HRESULT error() const { return error_; }
    // The result, its reference now the caller's.
    Result* take() {
        Result* result = result_;
        result_ = nullptr;
        return result;
    }
    void abandon() { abandoned_ = true; }

private:
    ~CompletionHandler() override {
        if (result_) result_->Release();
    }
    bool answered_ = false;
    bool abandoned_ = false;
    HRESULT error_ = E_PENDING;
    Result* result_ = nullptr;
};

using EnvironmentHandler =
    CompletionHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>;
using ControllerHandler =
    CompletionHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>;

}  // namespace

bool parseRuntimeVersion(const std::wstring& text, RuntimeVersion& out) {
    RuntimeVersion version;
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != L'.') return false;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 5) {
            value = value * 10 + static_cast<unsigned>(text[at] - L'0');
            ++at;
        }
        if (at == start) return false;
        if (at < text.size() && text[at] >= L'0' && text[at] <= L'9') return false;  // six digits or more
        version.part[i] = value;
    }
    if (at != text.size()) return false;
    out = version;
    return true;
}

int compareVersions(const RuntimeVersion& a, const RuntimeVersion& b) {
    for (int i = 0; i < 4; ++i) {
        if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
    }
    return 0;
}

std::wstring versionText(const RuntimeVersion& v) {
    wchar_t text[48];
    std::swprintf(text, 48, L"%u.%u.%u.%u", v.part[0], v.part[1], v.part[2], v.part[3]);
    return text;
}

std::wstring runtimeDllPath(const std::wstring& folder) {
#if defined(_WIN64)
    const wchar_t* architecture = L"x64";
#else
    const wchar_t* architecture = L"x86";
#endif
    return withoutTrailingSlashes(folder) + L"\\EBWebView\\" + architecture + L"\\EmbeddedBrowserWebView.dll";
}

bool findRuntime(RuntimeInstall& out, std::wstring& why) {
    struct Place {
        HKEY root;
        const wchar_t* name;
    };
    const Place places[] = {{HKEY_CURRENT_USER, L"per-user"}, {HKEY_LOCAL_MACHINE, L"machine-wide"}};
    std::wstring reasons;
    for (const Place& place : places) {
        std::wstring folder;
        if (!readString(place.root, kWebView2ClientStateKey, L"EBWebView", folder)) continue;
        folder = withoutTrailingSlashes(folder);
        RuntimeInstall install;
        install.folder = folder;
        install.dll = runtimeDllPath(folder);
        std::wstring reason;
        if (folder.empty()) {
            reason = L"its folder is empty";
        } else if (!parseRuntimeVersion(lastComponent(folder), install.version)) {
            reason = L"its folder names no version: " + folder;
        } else if (compareVersions(install.version, kOldestRuntime) < 0) {
            reason =
                L"version " + versionText(install.version) + L" is older than " + versionText(kOldestRuntime);
        } else if (GetFileAttributesW(install.dll.c_str()) == INVALID_FILE_ATTRIBUTES) {
            reason = L"no runtime DLL at " + install.dll;
        } else {
            out = install;
            return true;
        }
        reasons += (reasons.empty() ? L"" : L"; ") + std::wstring(place.name) + L" install: " + reason;
    }
    why = reasons.empty() ? L"no WebView2 runtime is installed" : reasons;
    return false;
}

bool moduleFileVersion(HMODULE module, RuntimeVersion& out) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes || size < sizeof(VS_FIXEDFILEINFO)) return false;
    // The fixed part starts with its signature, on a 4-byte boundary.
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, bytes + at, sizeof info);
        if (info.dwSignature != 0xFEEF04BD) continue;
        out.part[0] = HIWORD(info.dwFileVersionMS);
        out.part[1] = LOWORD(info.dwFileVersionMS);
        out.part[2] = HIWORD(info.dwFileVersionLS);
        out.part[3] = LOWORD(info.dwFileVersionLS);
        return true;
    }
    return false;
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HWND holdBack) {
    const DWORD start = GetTickCount();
    std::vector<MSG> held;
    bool finished = done();
    while (!finished) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) break;
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs - spent, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (!finished && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT || (holdBack && message.hwnd == holdBack)) {
                held.push_back(message);
            } else {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            finished = done();
        }
        finished = finished || done();
    }
    for (const MSG& message : held) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
        } else {
            PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
        }
    }
    return finished;
}

// ---- the runtime of the process

WebView2Runtime::~WebView2Runtime() {
    if (environment_) environment_->Release();
    // The runtime's DLL stays loaded: objects it made may still be on their way out.
}

bool WebView2Runtime::start(const std::wstring& userDataFolder, HWND holdBack, DWORD timeoutMs,
                            std::wstring& why) {
    if (tried_) {
        why = failure_;
        return environment_ != nullptr;
    }
    tried_ = true;
    auto fail = [&](const std::wstring& reason) {
        failure_ = reason;
        why = reason;
        return false;
    };
    if (!findRuntime(install_, why)) return fail(why);
    module_ = LoadLibraryExW(install_.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) {
        return fail(L"the runtime DLL could not be loaded (error " + std::to_wstring(GetLastError()) +
                    L"): " + install_.dll);
    }
    // Until the entry point is called nothing of the DLL runs on: it is let go
    // again when it is not the runtime expected.
    auto unload = [this](const std::wstring& reason) {
        FreeLibrary(module_);
        module_ = nullptr;
        return reason;
    };
    RuntimeVersion fileVersion;
    if (!moduleFileVersion(module_, fileVersion)) {
        return fail(unload(L"the runtime DLL has no file version: " + install_.dll));
    }
    if (compareVersions(fileVersion, install_.version) != 0) {
        return fail(unload(L"the runtime DLL's version " + versionText(fileVersion) +
                           L" is not its folder's " + versionText(install_.version)));
    }
    auto create = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, kCreateEnvironmentExport)));
    if (!create)
        return fail(unload(L"the runtime DLL has no entry point " + utf8ToWide(kCreateEnvironmentExport)));

    auto* handler = new EnvironmentHandler(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
    const HRESULT called = create(true, 0, userDataFolder.c_str(), nullptr, handler);
    if (FAILED(called)) {
        handler->abandon();
        handler->Release();
        return fail(L"creating the environment failed at once (" + hresultText(called) + L")");
    }
    const bool answered = pumpUntil([handler] { return handler->answered(); }, timeoutMs, holdBack);
    if (!answered) {
        handler->abandon();
        handler->Release();
        return fail(L"the environment was not created within " + std::to_wstring(timeoutMs / 1000) + L" s");
    }
    const HRESULT error = handler->error();
    environment_ = handler->take();
    handler->Release();
    if (FAILED(error) || !environment_) {
        if (environment_) environment_->Release();
        environment_ = nullptr;
        return fail(L"creating the environment failed (" + hresultText(FAILED(error) ? error : E_POINTER) +
                    L")");
    }
    return true;
}

ICoreWebView2Controller* WebView2Runtime::createController(HWND parent, HWND holdBack, DWORD timeoutMs,
                                                           std::wstring& why) {
    if (!environment_) {
        why = L"the runtime is not started";
        return nullptr;
    }
    auto* handler = new ControllerHandler(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
    const HRESULT called = environment_->CreateCoreWebView2Controller(parent, handler);
    if (FAILED(called)) {
        handler->abandon();
        handler->Release();
        why = L"creating the view failed at once (" + hresultText(called) + L")";
        return nullptr;
    }
    if (!pumpUntil([handler] { return handler->answered(); }, timeoutMs, holdBack)) {
        handler->abandon();
        handler->Release();
        why = L"the view was not created within " + std::to_wstring(timeoutMs / 1000) + L" s";
        return nullptr;
    }
    const HRESULT error = handler->error();
    ICoreWebView2Controller* controller = handler->take();
    handler->Release();
    if (FAILED(error) || !controller) {
        if (controller) controller->Release();
        why = L"creating the view failed (" + hresultText(FAILED(error) ? error : E_POINTER) + L")";
        return nullptr;
    }
    return controller;
}

// ---- beside the program

std::wstring logPathFor(const std::wstring& exePath) {
    std::wstring path = exePath;
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t slash = path.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.erase(dot);
    return path + L".log";
}

void appendLogLine(const std::wstring& logPath, const std::wstring& line) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    const std::string entry = boundedlog::logLine(stamp, wideToUtf8(line));
    // Every copy of the program started from this folder writes here: one at a time.
    const std::unique_ptr<FileLock> held = lockFile(wideToUtf8(logPath), 2000);
    HANDLE file =
        CreateFileW(logPath.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return;
    }
    const auto held64 = static_cast<unsigned long long>(size.QuadPart);
    if (boundedlog::appends(held64, entry)) {
        DWORD written = 0;
        WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
        CloseHandle(file);
        return;
    }
    // Full: its last lines and this one replace it. Only the end is read,
    // whatever an older program let the file grow to.
    const auto wanted = static_cast<DWORD>(std::min<unsigned long long>(held64, boundedlog::kKeptLogBytes));
    std::string tail(wanted, '\0');
    LARGE_INTEGER from{};
    from.QuadPart = static_cast<LONGLONG>(held64 - wanted);
    DWORD read = 0;
    const bool gotTail = SetFilePointerEx(file, from, nullptr, FILE_BEGIN) &&
                         ReadFile(file, &tail[0], wanted, &read, nullptr) && read == wanted;
    CloseHandle(file);
    if (!gotTail) return;
    replaceWholeFile(wideToUtf8(logPath),
                     boundedlog::withLine(tail, wanted == held64, entry, boundedlog::kKeptLogBytes));
}

std::wstring userDataFolderFor(const std::wstring& exePath) {
    return exePath + L".WebView2";
}

}  // namespace wgs::win32
