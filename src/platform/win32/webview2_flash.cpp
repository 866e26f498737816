#include "platform/win32/webview2_flash.h"

#include <cstring>
#include <utility>

#include "platform/flash/frame_script.h"
#include "platform/win32/com_object.h"
#include "platform/win32/flash_frame_files.h"
#include "platform/win32/webview2_emulator.h"
#include "platform/win32/webview2_loads.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

const wchar_t kFlashHost[] = L"ruffle.webgame-shell.example";
const wchar_t kFlashFontHost[] = L"font.webgame-shell.example";
const wchar_t kControlPlaysNoFlash[] = L" (the WebBrowser control shows the page; it plays no Flash)";

namespace {

// Windows' single-face fonts with Chinese and Latin letters, best first: the
// Hei face of Chinese Windows, then its newer DengXian, then Kai and Fang
// Song. Families as their name tables give them in English.
const struct {
    const wchar_t* file;
    const char* family;
} kFontCandidates[] = {
    {L"simhei.ttf", "SimHei"},
    {L"Deng.ttf", "DengXian"},
    {L"simkai.ttf", "KaiTi"},
    {L"simfang.ttf", "FangSong"},
};

bool fileSize(const std::wstring& path, ULONGLONG& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// How long the runtime may take to confirm the frame script.
constexpr DWORD kScriptTimeoutMs = 3000;

void replaceAll(std::string& text, const std::string& mark, const std::string& value) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
    }
}

// `text` inside a script's double-quoted string.
std::string scriptString(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The runtime's confirmation of the added script; it may come after the
// wait has given up, so it holds nothing of the caller's.
class ScriptAdded : public ComObject<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
public:
    explicit ScriptAdded(std::function<void(const std::wstring& id)> taken = nullptr)
        : ComObject(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
          taken_(std::move(taken)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) override {
        error_ = error;
        answered_ = true;
        if (SUCCEEDED(error) && id) id_ = id;
        if (taken_) taken_(id_);
        return S_OK;
    }
    bool answered() const { return answered_; }
    HRESULT error() const { return error_; }
    const std::wstring& id() const { return id_; }

private:
    ~ScriptAdded() override = default;
    std::function<void(const std::wstring& id)> taken_;
    bool answered_ = false;
    HRESULT error_ = E_PENDING;
    std::wstring id_;
};

}  // namespace

FlashFont prepareFlashFont(const std::wstring& fontsFolder, const std::wstring& userDataFolder) {
    if (fontsFolder.empty() || userDataFolder.empty()) return FlashFont();
    for (const auto& candidate : kFontCandidates) {
        const std::wstring source = fontsFolder + L"\\" + candidate.file;
        ULONGLONG size = 0;
        if (!fileSize(source, size)) continue;
        FlashFont font;
        font.folder = userDataFolder + L"\\WgsFlashFont";
        font.file = candidate.file;
        font.family = candidate.family;
        const std::wstring copy = font.folder + L"\\" + font.file;
        ULONGLONG copied = 0;
        if (fileSize(copy, copied) && copied == size) return font;
        CreateDirectoryW(userDataFolder.c_str(), nullptr);
        CreateDirectoryW(font.folder.c_str(), nullptr);
        // Written beside, then moved in: a copy cut short is never served.
        const std::wstring part = copy + L".part";
        if (CopyFileW(source.c_str(), part.c_str(), FALSE) &&
            MoveFileExW(part.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING))
            return font;
        DeleteFileW(part.c_str());
        return FlashFont();
    }
    return FlashFont();
}

std::wstring systemFontsFolder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(windows, length) + L"\\Fonts";
}

std::wstring flashFrameScript(const FlashFont& font, const std::string& bridge, const std::string& sockets,
                              bool loads, const std::string& renderer) {
    // The frame script's marks, for this pane: the emulator from the
    // program's host, the renderer the view wants,
    // the font from its own host, the view's address on the socket bridge
    // with its pairs, and the route of loads from other hosts where the view
    // serves it (webview2_loads.h). Its watchdog reports through the channel
    // flash_frame.js offers it; the token the Linux program checks tells
    // nothing here, where pages can reach the program's report host anyway.
    flash::FrameMarks marks;
    marks.emulator = "https://" + wideToUtf8(kFlashHost) + "/";
    marks.renderer = renderer;
    marks.channel = flash::kWatchdogChannel;
    marks.foundAnimation = flash::kFoundAnimation;
    if (!font.folder.empty()) {
        marks.font = "https://" + wideToUtf8(kFlashFontHost) + "/" + wideToUtf8(font.file);
        marks.fontFamily = font.family;
    }
    marks.loads = loads ? loadRoutePrefix() : std::string();
    marks.bridge = bridge;
    marks.sockets = sockets;
    const std::string frame = flash::frameScript(flash::embedded::kFrameScript, marks);
    const std::string style = flash::frameStyle(flash::embedded::kFrameStyle, flash::kFoundAnimation);
    std::string windows = flash::embedded::kWindowsFrameScript;
    replaceAll(windows, "@STYLE@", scriptString(style));
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@FOUND@", flash::kFoundAnimation},
                                      {"@CHANNEL@", flash::kWatchdogChannel},
                                      {"@REPORTS@", "https://" + wideToUtf8(kFlashReportHost) + "/"},
                                      {"@BRIDGE@", bridge}}) {
        replaceAll(windows, mark, value);
    }
    // One function of both, named so that flash_frame.js can run it again in
    // a frame the runtime did not run it in.
    return utf8ToWide("(function wgsFlashFrame() {\n" + frame + "\n" + windows + "\n})();\n");
}

bool enableFlash(ICoreWebView2* view, const std::wstring& folder, const FlashFont& font, HWND holdBack,
                 const std::string& bridge, const std::string& sockets, const std::string& renderer,
                 FlashScript* made) {
    if (!view) return false;
    ICoreWebView2_3* view3 = nullptr;
    if (FAILED(view->QueryInterface(IID_ICoreWebView2_3, reinterpret_cast<void**>(&view3))) || !view3)
        return false;
    // The font's folder holds its copy alone; the emulator reads it with fetch().
    const bool fontServed = !font.folder.empty() && SUCCEEDED(view3->SetVirtualHostNameToFolderMapping(
                                                        kFlashFontHost, font.folder.c_str(),
                                                        COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW));
    const HRESULT mapped =
        folder.empty() ? S_OK
                       : view3->SetVirtualHostNameToFolderMapping(
                             kFlashHost, folder.c_str(), COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW);
    view3->Release();
    if (FAILED(mapped)) return false;
    auto* added = new ScriptAdded();
    const bool loads = serveLoads(view);
    const std::wstring script =
        flashFrameScript(fontServed ? font : FlashFont(), bridge, sockets, loads, renderer);
    bool ready = SUCCEEDED(view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added));
    ready = ready && pumpUntil([added] { return added->answered(); }, kScriptTimeoutMs, holdBack) &&
            SUCCEEDED(added->error());
    if (made) {
        made->font = fontServed ? font : FlashFont();
        made->bridge = bridge;
        made->loads = loads;
        made->renderer = renderer;
        made->id = added->id();
    }
    added->Release();
    return ready;
}

bool relistFlashSockets(ICoreWebView2* view, const FlashScript& old, const std::string& sockets,
                        std::function<void(const std::wstring& id)> taken) {
    if (!view) return false;
    // The old script first: a document made between the two runs one of them,
    // never both (the later one would find the emulator's configuration made).
    if (!old.id.empty()) view->RemoveScriptToExecuteOnDocumentCreated(old.id.c_str());
    auto* added = new ScriptAdded(std::move(taken));
    const std::wstring script = flashFrameScript(old.font, old.bridge, sockets, old.loads, old.renderer);
    const bool asked = SUCCEEDED(view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added));
    added->Release();
    return asked;
}

}  // namespace wgs::win32
