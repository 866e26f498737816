// What the tests read back: the windows and controls on screen, their texts,
// places and states.
#include <string>
#include <vector>

#include "platform/sim/sim_internal.h"

namespace wgs {

std::vector<Handle> SimDesktop::topLevelWindows() const {
    std::vector<Handle> out;
    for (Handle h : order_) {
        Node* n = node(h);
        if (n && n->topLevel && !n->foreign && !n->style.toolWindow) out.push_back(h);
    }
    return out;
}

Handle SimDesktop::windowByCaption(const std::string& caption) const {
    for (Handle h : order_) {
        Node* n = node(h);
        if (n && n->topLevel && !n->foreign && n->text == caption) return h;
    }
    return 0;
}

std::string SimDesktop::caption(Handle window) const {
    return require(window).text;
}

Rect SimDesktop::clientRect(Handle window) const {
    const Node& n = require(window);
    const Size s = const_cast<SimDesktop*>(this)->clientSize(window);
    if (n.style.toolWindow || n.style.border == Border::None)
        return Rect{n.rect.left, n.rect.top, s.width, s.height};
    const int top =
        options_.frame.border + options_.frame.caption + (n.menu.empty() ? 0 : options_.frame.menuBar);
    return Rect{n.rect.left + options_.frame.border, n.rect.top + top, s.width, s.height};
}

bool SimDesktop::exists(Handle h) const {
    return node(h) != nullptr;
}

bool SimDesktop::visible(Handle h) const {
    Node* n = node(h);
    return n && n->visible;
}

bool SimDesktop::enabled(Handle h) const {
    Node* n = node(h);
    return n && n->enabled;
}

std::vector<Handle> SimDesktop::controls(Handle window) const {
    std::vector<Handle> out;
    for (Handle h : order_) {
        Node* n = node(h);
        if (n && !n->topLevel && n->parent == window) out.push_back(h);
    }
    return out;
}

Handle SimDesktop::controlByText(Handle window, const std::string& text) const {
    for (Handle h : controls(window)) {
        if (node(h)->text == text) return h;
    }
    return 0;
}

std::string SimDesktop::text(Handle control) const {
    return require(control).text;
}

ControlType SimDesktop::controlType(Handle control) const {
    return require(control).control.type;
}

const std::vector<MenuNode>& SimDesktop::menuBar(Handle window) const {
    return require(window).menu;
}

Handle SimDesktop::browserOf(Handle window) const {
    for (Handle h : controls(window)) {
        if (node(h)->browser) return h;
    }
    return 0;
}

Rect SimDesktop::browserRect(Handle browser) const {
    return require(browser).rect;
}

BrowserSettings SimDesktop::browserSettings(Handle browser) const {
    return require(browser).browserSettings;
}

}  // namespace wgs
