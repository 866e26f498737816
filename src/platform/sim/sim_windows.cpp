// Top-level windows: screens, creation and destruction, activation, show
// states, captions and menu bars, frame geometry and fullscreen, and the
// windows of other programs.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace wgs {

// ---- screens ----

Rect SimDesktop::primaryScreen() {
    return Rect{0, 0, options_.screenWidth, options_.screenHeight};
}

std::vector<Rect> SimDesktop::monitors() {
    std::vector<Rect> all{primaryScreen()};
    all.insert(all.end(), options_.extraMonitors.begin(), options_.extraMonitors.end());
    return all;
}

// ---- windows ----

Handle SimDesktop::createTopLevel(const TopLevelStyle& style) {
    auto n = std::make_unique<Node>();
    n->handle = nextHandle_++;
    n->topLevel = true;
    n->style = style;
    n->text = style.caption;
    n->rect = style.outer;
    n->parent = 0;
    const Handle h = n->handle;
    nodes_[h] = std::move(n);
    order_.push_back(h);
    report("createTopLevel " + style.caption);
    return h;
}

void SimDesktop::destroyWindow(Handle h) {
    Node* n = node(h);
    if (!n) return;
    const bool top = n->topLevel;
    report(std::string("destroyWindow ") + (top ? n->text : "control"));
    for (Handle child : controls(h)) destroyWindow(child);
    for (auto it = timers_.begin(); it != timers_.end();) {
        it = it->second.window == h ? timers_.erase(it) : std::next(it);
    }
    if (focus_ == h) focus_ = 0;
    nodes_.erase(h);
    order_.erase(std::remove(order_.begin(), order_.end(), h), order_.end());
    activationHistory_.erase(std::remove(activationHistory_.begin(), activationHistory_.end(), h),
                             activationHistory_.end());
    if (top && active_ == h) {
        active_ = 0;
        // The system activates the most recently active window that can take it.
        for (auto it = activationHistory_.rbegin(); it != activationHistory_.rend(); ++it) {
            if (acceptsInput(*it)) {
                activate(*it);
                break;
            }
        }
    }
}

void SimDesktop::activate(Handle window) {
    if (!acceptsInput(window)) return;
    active_ = window;
    activationHistory_.erase(std::remove(activationHistory_.begin(), activationHistory_.end(), window),
                             activationHistory_.end());
    activationHistory_.push_back(window);
    if (topOf(focus_) != window) {
        const Handle old = focus_;
        focus_ = 0;
        if (old && sink_) sink_->onFocusLost(old);
    }
    if (sink_) sink_->onActivated(window);
}

void SimDesktop::setShowState(Node& n, ShowState s) {
    const Rect before = n.rect;
    if (s == n.state) return;
    if (s == ShowState::Minimized) {
        if (n.state == ShowState::Normal) n.restoreRect = n.rect;
        n.rect = Rect{-32000, -32000, 160, 28};
    } else if (s == ShowState::Maximized) {
        if (n.state == ShowState::Normal) n.restoreRect = n.rect;
        const int b = options_.frame.border;
        n.rect = Rect{-b, -b, options_.screenWidth + 2 * b, options_.screenHeight + 2 * b};
    } else {
        n.rect = n.restoreRect;
    }
    n.state = s;
    notifyGeometry(n, before);
}

void SimDesktop::showWindow(Handle window, ShowCommand command) {
    Node& n = require(window);
    report("showWindow " + n.text + " " + std::to_string(static_cast<int>(command)));
    switch (command) {
        case ShowCommand::Hide:
            n.visible = false;
            if (active_ == window) active_ = 0;
            return;
        case ShowCommand::Show:
            n.visible = true;
            break;
        case ShowCommand::ShowMinimized:
            n.visible = true;
            setShowState(n, ShowState::Minimized);
            return;
        case ShowCommand::ShowMaximized:
            n.visible = true;
            setShowState(n, ShowState::Maximized);
            break;
        case ShowCommand::Restore:
            n.visible = true;
            setShowState(n, ShowState::Normal);
            break;
    }
    if (n.topLevel && !n.style.toolWindow && node(window)) activate(window);
}

ShowState SimDesktop::showState(Handle window) {
    return require(window).state;
}

bool SimDesktop::isWindowVisible(Handle h) {
    return visible(h);
}

void SimDesktop::activateWindow(Handle window) {
    report("activateWindow");
    activate(window);
}

void SimDesktop::enableWindow(Handle window, bool enable) {
    Node& n = require(window);
    report(std::string(enable ? "enableWindow " : "disableWindow ") + n.text);
    n.enabled = enable;
    if (!enable && n.topLevel && active_ == window) active_ = 0;
}

bool SimDesktop::isWindowEnabled(Handle window) {
    return require(window).enabled;
}

void SimDesktop::setWindowCaption(Handle window, const std::string& caption) {
    require(window).text = caption;
    report("setWindowCaption " + caption);
}

void SimDesktop::setMenuBar(Handle window, const std::vector<MenuNode>& menu) {
    require(window).menu = menu;
    report("setMenuBar");
}

// ---- geometry ----

Rect SimDesktop::windowRect(Handle h) {
    return require(h).rect;
}

void SimDesktop::setFullscreen(Handle window, bool fullscreen) {
    Node& n = require(window);
    if (!n.topLevel || n.fullscreen == fullscreen) return;
    n.fullscreen = fullscreen;
    report(std::string("setFullscreen ") + (fullscreen ? "on" : "off"));
}

bool SimDesktop::isFullscreen(Handle window) {
    return require(window).fullscreen;
}

Rect SimDesktop::screenRect(Handle window) const {
    const Node& n = require(window);
    if (!n.fullscreen) return n.rect;
    // The monitor that holds the middle of the window, else the primary one.
    const int x = n.rect.left + n.rect.width / 2;
    const int y = n.rect.top + n.rect.height / 2;
    std::vector<Rect> all = const_cast<SimDesktop*>(this)->monitors();
    for (const Rect& m : all) {
        if (x >= m.left && x < m.left + m.width && y >= m.top && y < m.top + m.height) return m;
    }
    return all.front();
}

Size SimDesktop::clientSize(Handle window) {
    const Node& n = require(window);
    if (!n.topLevel) return Size{n.rect.width, n.rect.height};
    if (n.state == ShowState::Minimized) return Size{0, 0};
    if (n.style.toolWindow || n.style.border == Border::None) return Size{n.rect.width, n.rect.height};
    const auto& f = options_.frame;
    const int w = n.rect.width - 2 * f.border;
    const int h = n.rect.height - 2 * f.border - f.caption - (n.menu.empty() ? 0 : f.menuBar);
    return Size{std::max(0, w), std::max(0, h)};
}

void SimDesktop::notifyGeometry(Node& n, const Rect& before) {
    if (!n.topLevel || !sink_) return;
    const Handle h = n.handle;
    if (before.left != n.rect.left || before.top != n.rect.top) sink_->onMoved(h);
    Node* again = node(h);
    if (again && (before.width != again->rect.width || before.height != again->rect.height))
        sink_->onResized(h);
}

void SimDesktop::moveWindow(Handle h, int left, int top) {
    Node& n = require(h);
    report("moveWindow " + std::to_string(left) + " " + std::to_string(top));
    const Rect before = n.rect;
    if (n.topLevel && n.state != ShowState::Normal) {
        n.restoreRect.left = left;
        n.restoreRect.top = top;
        return;
    }
    n.rect.left = left;
    n.rect.top = top;
    notifyGeometry(n, before);
}

void SimDesktop::resizeWindow(Handle h, int width, int height) {
    Node& n = require(h);
    report("resizeWindow " + std::to_string(width) + " " + std::to_string(height));
    const Rect before = n.rect;
    if (n.topLevel && !n.style.toolWindow && n.style.border != Border::None) {
        // The system's tracking limits of a captioned window.
        const auto& f = options_.frame;
        width = std::clamp(width, f.minTrackWidth, options_.screenWidth + 2 * f.border + 4);
        height = std::clamp(height, f.minTrackHeight, options_.screenHeight + 2 * f.border + 4);
    }
    if (n.topLevel && n.state != ShowState::Normal) {
        n.restoreRect.width = width;
        n.restoreRect.height = height;
        return;
    }
    n.rect.width = width;
    n.rect.height = height;
    notifyGeometry(n, before);
}

// ---- other programs ----

Handle SimDesktop::addForeignWindow(const std::string& caption) {
    auto n = std::make_unique<Node>();
    n->handle = nextHandle_++;
    n->topLevel = true;
    n->foreign = true;
    n->visible = true;
    n->text = caption;
    const Handle h = n->handle;
    nodes_[h] = std::move(n);
    return h;
}

}  // namespace wgs
