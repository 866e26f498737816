// Controls inside a window: edit boxes, labels and buttons, their text,
// selection and focus.
#include <memory>
#include <string>
#include <utility>

#include "platform/sim/sim_internal.h"

namespace wgs {

Handle SimDesktop::createControl(Handle window, const ControlStyle& style) {
    require(window);
    auto n = std::make_unique<Node>();
    n->handle = nextHandle_++;
    n->parent = window;
    n->control = style;
    n->rect = style.rect;
    n->visible = style.visible;
    n->enabled = !style.disabled;
    n->text = style.text;
    const Handle h = n->handle;
    nodes_[h] = std::move(n);
    order_.push_back(h);
    return h;
}

void SimDesktop::showControl(Handle control, bool show) {
    require(control).visible = show;
}

void SimDesktop::setControlText(Handle control, const std::string& text) {
    Node& n = require(control);
    n.text = text;
    n.selStart = n.selEnd = 0;
}

std::string SimDesktop::controlText(Handle control) {
    return require(control).text;
}

void SimDesktop::setFocus(Handle control) {
    if (focus_ == control) return;
    Node* n = node(control);
    if (!n || !n->enabled) return;
    const Handle old = focus_;
    focus_ = control;
    if (old && node(old) && sink_) sink_->onFocusLost(old);
    if (focus_ == control && node(control) && sink_) sink_->onFocusGained(control);
}

Handle SimDesktop::focusedControl() {
    return focus_;
}

void SimDesktop::editSelection(Handle edit, int& start, int& end) {
    const Node& n = require(edit);
    start = n.selStart;
    end = n.selEnd;
}

void SimDesktop::setEditSelection(Handle edit, int start, int end) {
    Node& n = require(edit);
    n.selStart = start;
    n.selEnd = end;
}

void SimDesktop::clickButton(Handle button) {
    if (sink_ && node(button)) sink_->onClicked(button);
}

}  // namespace wgs
