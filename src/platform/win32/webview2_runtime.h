// The installed WebView2 runtime, found and started without the SDK's loader
// DLL, so that the exe stays one file needing nothing beyond the system: the
// runtime's own DLL is loaded with LoadLibrary at run time, never imported.
//
// Where the facts come from:
//  - the runtime's install is recorded under
//      SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}
//    value EBWebView: the folder of the installed version, named after it
//    (...\EdgeWebView\Application\120.0.2210.91); a per-user install under
//    HKEY_CURRENT_USER, a machine-wide one under HKEY_LOCAL_MACHINE, both in
//    the registry's 32-bit view;
//  - in that folder, EBWebView\x86\EmbeddedBrowserWebView.dll (x64 for
//    64-bit programs), whose file version is the folder's, exports
//      HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
//          bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
//          IUnknown* environmentOptions,
//          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
//    as public listings of the DLL's exports and descriptions of the loader
//    give it (runtimeType 0: the installed runtime; the loader passes true
//    and no options). The DLL is loaded with LOAD_WITH_ALTERED_SEARCH_PATH
//    so that the DLLs beside it come from its own folder.
//  - everything after creation is the public API reference (webview2_api.h).
//
// Anything unexpected on the way (no entry, a folder that names no version,
// a version older than the first stable runtime, a DLL whose file version is
// not its folder's, no entry point, a failed or silent creation) means the
// runtime is not used; the caller falls back to the WebBrowser control and
// writes why in the log beside the program.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

extern const wchar_t kWebView2ClientStateKey[];

// A runtime version: four numbers, "120.0.2210.91".
struct RuntimeVersion {
    unsigned part[4] = {0, 0, 0, 0};
};
// Exactly four dot-separated decimal numbers of at most five digits each,
// nothing around them; false for anything else.
bool parseRuntimeVersion(const std::wstring& text, RuntimeVersion& out);
int compareVersions(const RuntimeVersion& a, const RuntimeVersion& b);
std::wstring versionText(const RuntimeVersion& version);
// The first stable runtime, which has every interface of webview2_api.h.
inline constexpr RuntimeVersion kOldestRuntime = {{86, 0, 616, 0}};

// The installed runtime's folder, its version and its DLL.
struct RuntimeInstall {
    std::wstring folder;
    RuntimeVersion version;
    std::wstring dll;
};

// The DLL of the runtime in `folder` for this program's architecture.
std::wstring runtimeDllPath(const std::wstring& folder);

// Looks the runtime up: the per-user install first, then the machine-wide
// one. False with the reason in `why` when none is usable.
bool findRuntime(RuntimeInstall& out, std::wstring& why);

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
extern const char kCreateEnvironmentExport[];

// The file version of a loaded module's version resource; false without one.
bool moduleFileVersion(HMODULE module, RuntimeVersion& out);

// Runs the thread's messages until `done()` or `timeoutMs` has passed; true
// when done. Messages for `holdBack` (the program's own posted callbacks)
// wait until after, so that no program code runs inside the wait.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HWND holdBack);

// The runtime of this process: found, loaded and its environment created
// once, on the first pane; every pane's controller comes from it.
class WebView2Runtime {
public:
    WebView2Runtime() = default;
    ~WebView2Runtime();
    WebView2Runtime(const WebView2Runtime&) = delete;
    WebView2Runtime& operator=(const WebView2Runtime&) = delete;

    // How long creation may take before the runtime counts as not answering.
    static constexpr DWORD kCreationTimeoutMs = 5000;

    // Finds, loads and starts the runtime with `userDataFolder` (once; later
    // calls give the first answer). False with the reason in `why`.
    bool start(const std::wstring& userDataFolder, HWND holdBack, DWORD timeoutMs, std::wstring& why);
    bool started() const { return environment_ != nullptr; }
    // A new controller in `parent` (its reference is the caller's), or null
    // with the reason in `why`.
    webview2::ICoreWebView2Controller* createController(HWND parent, HWND holdBack, DWORD timeoutMs,
                                                        std::wstring& why);
    const RuntimeInstall& install() const { return install_; }

private:
    bool tried_ = false;
    std::wstring failure_;
    RuntimeInstall install_;
    HMODULE module_ = nullptr;
    webview2::ICoreWebView2Environment* environment_ = nullptr;
};

// The log beside the program (the exe's path with ".log" for ".exe"): one
// line, local time first, appended; once the file would pass 64 KB, its last
// lines within 48 KB and the new one replace it (platform/bounded_log.h). A log
// that cannot be written is no error of the program.
std::wstring logPathFor(const std::wstring& exePath);
void appendLogLine(const std::wstring& logPath, const std::wstring& line);

// The pane's user data folder beside the program, named after the exe
// (C:\Games\webgame-shell.exe.WebView2): cookies and saves persist there.
std::wstring userDataFolderFor(const std::wstring& exePath);

}  // namespace wgs::win32
