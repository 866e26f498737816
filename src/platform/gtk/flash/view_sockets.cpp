#include "platform/gtk/flash/view_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace wgs::flash {
namespace {

int g_nextPage = 1;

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
    : bridge_(bridge), view_(view), changed_(std::move(changed)), page_(g_nextPage++) {}

ViewSockets::~ViewSockets() {
    *alive_ = false;
    if (bridge_ != nullptr) bridge_->endPage(page_);
}

std::string ViewSockets::bridgeUrl() const {
    return bridge_ != nullptr ? bridge_->pageUrl(page_) : std::string();
}

std::string ViewSockets::pairs() const {
    std::string text;
    for (const auto& [key, pair] : pairs_) {
        if (!pair.granted) continue;
        if (!text.empty()) text += ";";
        text += key.first + " " + std::to_string(key.second);
    }
    return text;
}

void ViewSockets::frameRunsEmulator(const std::string& origin) {
    if (bridge_ != nullptr) bridge_->allowOrigin(page_, origin);
}

void ViewSockets::reloadFor(Pair& pair) {
    if (pair.reloaded) return;
    pair.reloaded = true;
    webkit_web_view_reload(view_);
}

void ViewSockets::movieAsked(const std::string& origin, const std::string& host, int port,
                             std::function<void(const std::string& event)> notify) {
    // The host goes into the frame script's source: only plain names and
    // addresses are taken.
    if (bridge_ == nullptr || !isSocketHostName(host) || port < 1 || port > 65535) return;
    if (pairs_.size() >= kMaxPairs && pairs_.count({host, port}) == 0) return;
    Pair& pair = pairs_[{host, port}];
    if (pair.deciding) return;
    if (pair.granted) {
        // Listed after this page's script was made (another pair's reload
        // was already under way): its own reload, once.
        reloadFor(pair);
        return;
    }
    if (pair.refused) return;  // refused on this page: asked again on the next
    pair.deciding = true;
    const gchar* uri = webkit_web_view_get_uri(view_);
    const std::string asked = uri != nullptr ? uri : "";
    const std::string name = host + ":" + std::to_string(port);
    bridge_->checkReach(origin, host, port,
                        [this, alive = alive_, host, port, asked, name, notify](bool granted) {
                            if (!*alive) return;
                            Pair& p = pairs_[{host, port}];
                            p.deciding = false;
                            if (notify) notify((granted ? "socket-granted " : "socket-refused ") + name);
                            if (!granted) {
                                p.refused = true;
                                return;
                            }
                            p.granted = true;
                            RememberedSockets::instance().remember(origin_, host, port);
                            changed_();
                            const gchar* now = webkit_web_view_get_uri(view_);
                            if (now != nullptr && asked == now) reloadFor(p);
                        });
}

void ViewSockets::loadStarted() {
    if (bridge_ == nullptr) return;
    bridge_->endPage(page_);
    // A pair refused on the page being left may be granted now: its server
    // may have been down. It never causes a reload of its own.
    for (auto& [key, pair] : pairs_) pair.refused = false;
    listRemembered();
}

void ViewSockets::listRemembered() {
    const std::string origin = originOf(webkit_web_view_get_uri(view_));
    if (origin == origin_) return;
    origin_ = origin;
    bool added = false;
    for (const auto& key : RememberedSockets::instance().of(origin)) {
        Pair& pair = pairs_[key];
        if (pair.granted) continue;
        // Granted on an earlier run: listed from the first load, no reload.
        pair.granted = true;
        pair.reloaded = true;
        added = true;
    }
    if (added) changed_();
}

void ViewSockets::loadCommitted() {
    if (bridge_ != nullptr) bridge_->closeConnections(page_);
}

}  // namespace wgs::flash
