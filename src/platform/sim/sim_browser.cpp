// The browser pane: it renders nothing; it records navigations and reports
// the last address (or a configured redirect) as its location.
#include <memory>
#include <string>
#include <utility>

#include "platform/sim/sim_internal.h"

namespace wgs {

Handle SimDesktop::createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) {
    require(window);
    if (failBrowserCreation) return 0;
    auto n = std::make_unique<Node>();
    n->handle = nextHandle_++;
    n->parent = window;
    n->browser = true;
    n->rect = rect;
    n->visible = true;
    n->browserSettings = settings;
    const Handle h = n->handle;
    nodes_[h] = std::move(n);
    order_.push_back(h);
    report("createBrowser");
    return h;
}

void SimDesktop::browserNavigate(Handle browser, const std::string& address) {
    Node& n = require(browser);
    navigations.push_back({browser, address});
    auto redirect = browserRedirects.find(address);
    n.location = redirect == browserRedirects.end() ? address : redirect->second;
    report("navigate " + address);
}

std::string SimDesktop::browserLocation(Handle browser) {
    return require(browser).location;
}

void SimDesktop::browserReload(Handle browser) {
    require(browser);
    ++reloads;
    report("reload");
}

void SimDesktop::browserSetZoom(Handle browser, int percent) {
    require(browser).zoom = percent;
    report("zoom " + std::to_string(percent));
}

int SimDesktop::browserZoom(Handle browser) {
    return require(browser).zoom;
}

void SimDesktop::browserSetMuted(Handle browser, bool muted) {
    require(browser).muted = muted;
    report(std::string("muted ") + (muted ? "on" : "off"));
}

bool SimDesktop::browserMuted(Handle browser) {
    return require(browser).muted;
}

bool SimDesktop::offersFullFlashRenderer() {
    return switchesFlashRenderer;
}

void SimDesktop::browserSetFullFlashRenderer(Handle browser, bool full) {
    Node& n = require(browser);
    if (n.fullFlashRenderer == full) return;
    n.fullFlashRenderer = full;
    report(std::string("flash renderer ") + (full ? "full" : "usual"));
    // A page on show takes the renderer by loading again, as in the engine.
    if (!n.location.empty()) browserReload(browser);
}

bool SimDesktop::browserFullFlashRenderer(Handle browser) {
    return require(browser).fullFlashRenderer;
}

}  // namespace wgs
