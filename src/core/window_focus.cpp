#include <algorithm>

#include "core/window_model_internal.h"

namespace wgs {

namespace {

bool takesFocus(ControlKind kind) {
    return kind == ControlKind::EditBox || kind == ControlKind::Button || kind == ControlKind::WebBrowser;
}

bool isIntegerBox(const ControlDescription& d) {
    return d.kind == ControlKind::EditBox && d.settings.inputMode != InputMode::Normal;
}

bool sameKey(const KeyStroke& a, const KeyStroke& b) {
    if (a.key != b.key || a.shift != b.shift || a.ctrl != b.ctrl || a.alt != b.alt) return false;
    if (a.key != Key::Char) return true;
    auto upper = [](std::uint32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    return upper(a.ch) == upper(b.ch);
}

}  // namespace

std::vector<WindowManager::LiveControl*> WindowManager::tabChain(LiveWindow& w) {
    std::vector<LiveControl*> chain;
    for (auto& c : w.controls) {
        if (!c.handle || !takesFocus(c.desc.kind) || !c.desc.tabStop) continue;
        if (!c.desc.visible || c.desc.disabled) continue;
        chain.push_back(&c);
    }
    // Ascending tab order; equal tab orders in reverse description order.
    std::stable_sort(chain.begin(), chain.end(), [](const LiveControl* a, const LiveControl* b) {
        if (a->desc.tabOrder != b->desc.tabOrder) return a->desc.tabOrder < b->desc.tabOrder;
        return a->index > b->index;
    });
    return chain;
}

void WindowManager::focusFirst(LiveWindow& w) {
    auto chain = tabChain(w);
    if (!chain.empty()) platform_.setFocus(chain.front()->handle);
}

void WindowManager::moveFocus(LiveWindow& w, bool forward) {
    auto chain = tabChain(w);
    if (chain.empty()) return;
    const Handle current = platform_.focusedControl();
    auto it = std::find_if(chain.begin(), chain.end(), [&](LiveControl* c) { return c->handle == current; });
    std::size_t next = 0;
    if (it == chain.end()) {
        next = forward ? 0 : chain.size() - 1;
    } else {
        const std::size_t at = static_cast<std::size_t>(it - chain.begin());
        next = forward ? (at + 1) % chain.size() : (at + chain.size() - 1) % chain.size();
    }
    platform_.setFocus(chain[next]->handle);
}

bool WindowManager::onKey(Handle window, const KeyStroke& key) {
    LiveWindow* w = liveByHandle(window);
    if (!w) return false;
    // The accelerators come first, whatever control has the focus.
    for (const auto& item : w->desc.menu) {
        if (item.hotkey.key == Key::None || item.hidden || item.disabled) continue;
        if (!sameKey(item.hotkey, key)) continue;
        if (item.handler && deliveryOn()) {
            Handler handler = item.handler;
            handler();
        }
        return true;
    }
    for (const auto& binding : w->desc.keys) {
        if (!sameKey(binding.key, key)) continue;
        if (binding.active && !binding.active()) continue;
        if (binding.handler && deliveryOn()) {
            Handler handler = binding.handler;
            handler();
        }
        return true;
    }
    if (key.alt || key.ctrl) return false;
    switch (key.key) {
        case Key::Tab:
            moveFocus(*w, !key.shift);
            return true;
        case Key::Enter: {
            if (w->desc.settings.enterMovesFocus) {
                moveFocus(*w, true);
                return true;
            }
            for (auto& c : w->controls) {
                if (c.desc.kind == ControlKind::Button && c.desc.settings.defaultButton && c.handle) {
                    platform_.clickButton(c.handle);
                    return true;
                }
            }
            return false;
        }
        case Key::Escape:
            if (w->desc.settings.escCloses) {
                onCloseRequested(window);
                return true;
            }
            return false;
        default:
            break;
    }
    return false;
}

void WindowManager::onActivated(Handle window) {
    LiveWindow* w = liveByHandle(window);
    if (!w) return;
    LiveControl* last = controlByHandle(w->lastFocus);
    if (last && last->desc.visible && !last->desc.disabled) {
        platform_.setFocus(last->handle);
    } else {
        focusFirst(*w);
    }
}

void WindowManager::onFocusGained(Handle control) {
    LiveWindow* w = nullptr;
    if (controlByHandle(control, &w)) w->lastFocus = control;
}

void WindowManager::onFocusLost(Handle control) {
    LiveControl* c = controlByHandle(control);
    if (c && isIntegerBox(c->desc)) normalizeOnFocusLoss(*c);
}

void WindowManager::normalizeOnFocusLoss(LiveControl& c) {
    const Text current = platform_.controlText(c.handle);
    const Text normalized =
        normalizeIntegerBox(current, c.desc.settings.inputMode == InputMode::IntegerKeepZero);
    if (normalized == current) return;
    int start = 0;
    int end = 0;
    platform_.editSelection(c.handle, start, end);
    const Handle handle = c.handle;
    writeEditText(c, normalized);
    if (controlByHandle(handle)) {
        const int caret = std::min<int>(start, static_cast<int>(normalized.size()));
        platform_.setEditSelection(handle, caret, caret);
    }
}

bool WindowManager::onAcceptChar(Handle control, std::uint32_t codePoint) {
    LiveControl* c = controlByHandle(control);
    if (!c || !isIntegerBox(c->desc)) return true;
    return codePoint < 0x20 || codePoint == '-' || (codePoint >= '0' && codePoint <= '9');
}

}  // namespace wgs
