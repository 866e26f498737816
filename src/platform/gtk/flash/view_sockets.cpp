#include "platform/gtk/flash/view_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace wgs::flash {
namespace {

// The origin of an address ("scheme://host[:port]"), empty where it has none.
std::string originOf(const char* address) {
    if (address == nullptr) return std::string();
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::string();
    std::string origin;
    if (g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0') {
        origin = std::string(g_uri_get_scheme(uri)) + "://" + g_uri_get_host(uri);
        if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
    }
    g_uri_unref(uri);
    return origin;
}

// The granted pairs of every game in the program's data folder
// (socketrules::RememberedPairs says what the file holds).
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
        gchar* folder = g_path_get_dirname(path_.c_str());
        g_mkdir_with_parents(folder, 0700);
        g_free(folder);
        int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // One write of a whole line: a reader never sees half of one.
        if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::fprintf(stderr, "webgame-shell: cannot remember a game's socket in %s\n", path_.c_str());
        if (fd >= 0) close(fd);
    }

private:
    RememberedSockets() {
        gchar* path = g_build_filename(g_get_user_data_dir(), "webgame-shell", "flash-sockets", nullptr);
        path_ = path;
        g_free(path);
        gchar* text = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(path_.c_str(), &text, &length, nullptr)) return;
        pairs_.read(std::string_view(text, length));
        g_free(text);
    }

    std::string path_;
    socketrules::RememberedPairs pairs_;
};

}  // namespace

ViewSockets::ViewSockets(SocketBridge* bridge, WebKitWebView* view, std::function<void()> changed)
    : bridge_(bridge), view_(view), changed_(std::move(changed)) {
    if (bridge_ != nullptr)
        number_ = bridge_->openView([this](const std::string& host, int port) { granted(host, port); });
}

ViewSockets::~ViewSockets() {
    if (bridge_ != nullptr) bridge_->endView(number_);
}

std::string ViewSockets::bridgeUrl() const {
    return bridge_ != nullptr ? bridge_->viewUrl(number_) : std::string();
}

std::string ViewSockets::pairs() const {
    std::string text;
    for (const auto& [key, pair] : pairs_) {
        if (!text.empty()) text += ";";
        text += key.first + " " + std::to_string(key.second);
    }
    return text;
}

void ViewSockets::reloadFor(Pair& pair) {
    if (pair.reloaded) return;
    pair.reloaded = true;
    webkit_web_view_reload(view_);
}

void ViewSockets::granted(const std::string& host, int port) {
    // The host goes into the frame script's source: only plain names and
    // addresses are taken.
    if (leaving_ || !isSocketHostName(host) || port < 1 || port > 65535) return;
    auto found = pairs_.find({host, port});
    if (found == pairs_.end()) {
        if (pairs_.size() >= kMaxPairs) return;
        found = pairs_.emplace(std::make_pair(host, port), Pair{}).first;
        RememberedSockets::instance().remember(origin_, host, port);
        changed_();
    }
    // The page's movies see a new pair only in a new document: one reload
    // per pair, never more.
    reloadFor(found->second);
}

void ViewSockets::loadStarted() {
    leaving_ = true;
    if (bridge_ == nullptr) return;
    bridge_->closeConnections(number_);
    listRemembered();
}

void ViewSockets::listRemembered() {
    const std::string origin = originOf(webkit_web_view_get_uri(view_));
    if (origin == origin_) return;
    origin_ = origin;
    bool added = false;
    for (const auto& key : RememberedSockets::instance().of(origin)) {
        if (pairs_.size() >= kMaxPairs) break;
        // Granted on an earlier run: listed from the first load, no reload.
        if (pairs_.emplace(key, Pair{true}).second) added = true;
    }
    if (added) changed_();
}

void ViewSockets::loadCommitted() {
    leaving_ = false;
    if (bridge_ != nullptr) bridge_->closeConnections(number_);
}

void ViewSockets::loadFinished() {
    leaving_ = false;
}

}  // namespace wgs::flash
