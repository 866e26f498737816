#include "platform/gtk/flash/view_sockets.h"

namespace wgs::flash {
namespace {
int g_nextPage = 1;
}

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
    Pair& pair = pairs_[{host, port}];
    if (pair.deciding) return;
    if (pair.granted) {
        // Listed after this page's script was made (another pair's reload
        // was already under way): its own reload, once.
        reloadFor(pair);
        return;
    }
    if (pair.reloaded) return;  // refused before: it stays refused for the run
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
                                p.reloaded = true;  // never asked again: nothing to reload for
                                return;
                            }
                            p.granted = true;
                            changed_();
                            const gchar* now = webkit_web_view_get_uri(view_);
                            if (now != nullptr && asked == now) reloadFor(p);
                        });
}

void ViewSockets::loadStarted() {
    if (bridge_ != nullptr) bridge_->endPage(page_);
}

void ViewSockets::loadCommitted() {
    if (bridge_ != nullptr) bridge_->closeConnections(page_);
}

}  // namespace wgs::flash
