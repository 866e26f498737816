#include "platform/win32/pane_flash_sockets.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "platform/win32/flash_socket_policy.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

bool isOriginText(const std::string& origin) {
    if (origin.empty() || origin.size() > 300) return false;
    for (char ch : origin) {
        if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F) return false;
    }
    return true;
}

int portOf(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        port = port * 10 + (ch - '0');
    }
    return port >= 1 && port <= 65535 && std::to_string(port) == text ? port : 0;
}

// The granted pairs of every game, one line each: "origin host port". The
// file only ever grows by whole lines; lines it cannot read are skipped.
class RememberedSockets {
public:
    static RememberedSockets& instance() {
        static RememberedSockets remembered;
        return remembered;
    }
    std::vector<std::pair<std::string, int>> of(const std::string& origin) const {
        std::vector<std::pair<std::string, int>> pairs;
        for (const auto& [o, host, port] : entries_) {
            if (o == origin) pairs.emplace_back(host, port);
        }
        return pairs;
    }
    void remember(const std::string& origin, const std::string& host, int port) {
        if (!isOriginText(origin) || entries_.size() >= kMaxEntries) return;
        if (!entries_.insert({origin, host, port}).second) return;
        CreateDirectoryW(userDataFolderFor(exePath()).c_str(), nullptr);
        const std::string line = origin + " " + host + " " + std::to_string(port) + "\n";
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
    static constexpr std::size_t kMaxEntries = 4096;

    RememberedSockets() : path_(userDataFolderFor(exePath()) + L"\\flash-sockets") {
        FILE* file = _wfopen(path_.c_str(), L"rb");
        if (file == nullptr) return;
        std::string text;
        char buffer[4096];
        // Bounded like the entries: a file grown by hand is read no further.
        for (std::size_t n;
             text.size() < kMaxEntries * 600 && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
        std::size_t start = 0;
        while (start < text.size() && entries_.size() < kMaxEntries) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::size_t first = line.find(' '), last = line.rfind(' ');
            if (first == std::string::npos || first == last) continue;
            const std::string origin = line.substr(0, first);
            const std::string host = line.substr(first + 1, last - first - 1);
            const int port = portOf(line.substr(last + 1));
            if (isOriginText(origin) && flashsockets::isSocketHostName(host) && port != 0)
                entries_.insert({origin, host, port});
        }
    }

    std::wstring path_;
    std::set<std::tuple<std::string, std::string, int>> entries_;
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
    if (origin.find('@') != std::string::npos || !isOriginText(origin)) return std::string();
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
        if (!flashsockets::isSocketHostName(g.host) || g.port < 1 || g.port > 65535) continue;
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
