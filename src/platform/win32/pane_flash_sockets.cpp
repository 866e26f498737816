#include "platform/win32/pane_flash_sockets.h"

#include <cstdio>

#include "platform/flash/socket_rules.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

// The granted pairs of every game in "flash-sockets" in the user data
// folder (socketrules::RememberedPairs says what the file holds).
class RememberedSockets {
public:
    static RememberedSockets& instance() {
        static RememberedSockets remembered;
        return remembered;
    }
    std::vector<std::pair<std::string, int>> of(const std::string& origin) const { return pairs_.of(origin); }
    void remember(const std::string& origin, const std::string& host, int port) {
        const std::string line = pairs_.add(origin, host, port);
        if (line.empty()) return;
        CreateDirectoryW(userDataFolderFor(exePath()).c_str(), nullptr);
        HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        // One write of a whole line at the end: a reader never sees half of one.
        if (file == INVALID_HANDLE_VALUE ||
            !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
            written != line.size())
            std::fprintf(stderr, "webgame-shell: cannot remember a game's socket\n");
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

private:
    RememberedSockets() : path_(userDataFolderFor(exePath()) + L"\\flash-sockets") {
        FILE* file = _wfopen(path_.c_str(), L"rb");
        if (file == nullptr) return;
        std::string text;
        char buffer[4096];
        for (std::size_t n; text.size() < socketrules::RememberedPairs::kMaxFileBytes &&
                            (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
        pairs_.read(text);
    }

    std::wstring path_;
    socketrules::RememberedPairs pairs_;
};

}  // namespace

std::string pageOriginOf(const std::wstring& address) {
    const std::string text = wideToUtf8(address);
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos) return std::string();
    std::string origin;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > separator + 2 && (text[i] == '/' || text[i] == '?' || text[i] == '#')) break;
        const char ch = text[i];
        origin += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return std::string();
    // No user's name or password in a game's name.
    if (origin.find('@') != std::string::npos || !socketrules::isOriginText(origin)) return std::string();
    return origin;
}

PaneFlashSockets::PaneFlashSockets(FlashSocketBridge* bridge, HWND window, UINT message)
    : bridge_(bridge),
      number_(bridge->openView([window, message] { PostMessageW(window, message, 0, 0); })) {}

PaneFlashSockets::~PaneFlashSockets() {
    *alive_ = false;
    bridge_->endView(number_);
}

std::string PaneFlashSockets::bridgeUrl() const {
    return bridge_->viewUrl(number_);
}

std::string PaneFlashSockets::pairs() const {
    std::string text;
    for (const auto& [key, pair] : pairs_) {
        if (!text.empty()) text += ";";
        text += key.first + " " + std::to_string(key.second);
    }
    return text;
}

void PaneFlashSockets::attach(webview2::ICoreWebView2* view, const FlashScript& script) {
    view_ = view;
    script_ = script;
}

void PaneFlashSockets::detach() {
    view_ = nullptr;
    script_.id.clear();
    pending_ = again_ = reloadAgain_ = false;
    bridge_->closeConnections(number_);
}

bool PaneFlashSockets::pageComing(const std::wstring& address) {
    bridge_->closeConnections(number_);
    // Pairs the page being left asked for and the bridge granted, not yet
    // listed: they are that page's, and must neither reload the coming page
    // nor be remembered for its game.
    bridge_->takeGranted(number_);
    const std::string origin = pageOriginOf(address);
    if (origin == origin_) return false;
    origin_ = origin;
    bool added = false;
    for (const auto& key : RememberedSockets::instance().of(origin)) {
        if (pairs_.size() >= kMaxPairs) break;
        // Granted on an earlier run: listed from the first load, no reload.
        if (pairs_.emplace(key, Pair{true}).second) added = true;
    }
    if (added) relist(false);
    return added;
}

void PaneFlashSockets::granted() {
    list(bridge_->takeGranted(number_));
}

void PaneFlashSockets::list(const std::vector<GrantedSocket>& granted) {
    bool reload = false;
    for (const GrantedSocket& g : granted) {
        // The host goes into the frame script's source: only plain names and
        // addresses are taken.
        if (!socketrules::isSocketHostName(g.host) || g.port < 1 || g.port > 65535) continue;
        const auto key = std::make_pair(g.host, g.port);
        auto found = pairs_.find(key);
        if (found == pairs_.end()) {
            if (pairs_.size() >= kMaxPairs) continue;
            found = pairs_.emplace(key, Pair{}).first;
            RememberedSockets::instance().remember(origin_, g.host, g.port);
        }
        if (!found->second.reloaded) {
            found->second.reloaded = true;
            reload = true;
        }
    }
    if (reload) relist(true);
}

void PaneFlashSockets::useRenderer(const std::string& renderer, bool reload) {
    script_.renderer = renderer;
    relist(reload);
}

void PaneFlashSockets::relist(bool reload) {
    if (view_ == nullptr) return;
    // One change at a time: the next takes back the script this one adds,
    // whose id comes with the runtime's confirmation.
    if (pending_) {
        again_ = true;
        reloadAgain_ = reloadAgain_ || reload;
        return;
    }
    pending_ = true;
    const bool asked = relistFlashSockets(
        view_, script_, pairs(), [this, alive = alive_, view = view_, reload](const std::wstring& id) {
            if (!*alive || view_ != view) return;
            pending_ = false;
            script_.id = id;
            if (again_) {
                again_ = false;
                const bool next = reloadAgain_ || reload;
                reloadAgain_ = false;
                relist(next);
                return;
            }
            // Once the runtime has the new script: the page's next document runs it.
            if (reload && !id.empty()) view_->Reload();
        });
    script_.id.clear();
    if (!asked) pending_ = false;
}

}  // namespace wgs::win32
