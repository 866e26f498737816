#include "platform/gtk/flash/view_sockets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace wgs::flash {
namespace {

// The granted pairs of every game in the program's data folder
// (socketrules::RememberedPairs says what the file holds), read once.
class RememberedSockets {
public:
    static RememberedSockets& instance() {
        static RememberedSockets remembered;
        return remembered;
    }
    socketrules::RememberedPairs& pairs() { return pairs_; }
    void append(const std::string& line) {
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
    : bridge_(bridge),
      view_(view),
      changed_(std::move(changed)),
      pairs_(RememberedSockets::instance().pairs()) {
    if (bridge_ != nullptr)
        number_ = bridge_->openView(
            [this](const std::string& host, int port) { carryOut(pairs_.granted(host, port)); });
}

ViewSockets::~ViewSockets() {
    if (bridge_ != nullptr) bridge_->endView(number_);
}

std::string ViewSockets::bridgeUrl() const {
    return bridge_ != nullptr ? bridge_->viewUrl(number_) : std::string();
}

void ViewSockets::carryOut(const SocketPairs::Change& change) {
    if (change.endConnections) bridge_->closeConnections(number_);
    RememberedSockets::instance().append(change.remember);
    if (change.relist) changed_();
    if (change.reload) webkit_web_view_reload(view_);
}

void ViewSockets::loadStarted() {
    // Without a bridge movies get no sockets: nothing is listed.
    if (bridge_ == nullptr) return;
    const char* uri = webkit_web_view_get_uri(view_);
    carryOut(pairs_.pageStarting(uri != nullptr ? uri : ""));
}

void ViewSockets::loadCommitted() {
    if (bridge_ != nullptr) carryOut(pairs_.pageCommitted());
}

}  // namespace wgs::flash
