#include "core/window_model_internal.h"

namespace wgs {

void WindowManager::raise(const ControlDescription& entry, int eventNumber) {
    if (!deliveryOn()) return;
    for (const auto& binding : entry.events) {
        if (binding.event == eventNumber && binding.handler) {
            // Copy: the handler may unload the window that holds the binding.
            Handler handler = binding.handler;
            handler();
            return;
        }
    }
}

bool WindowManager::raiseCanBeClosed(LiveWindow& w) {
    if (!deliveryOn()) return true;
    for (const auto& binding : w.desc.self.events) {
        if (binding.event != event::kCanBeClosed) continue;
        if (binding.decide) {
            auto decide = binding.decide;
            return decide();
        }
        if (binding.handler) {
            auto handler = binding.handler;
            handler();
        }
    }
    return true;
}

void WindowManager::onCloseRequested(Handle window) {
    LiveWindow* w = liveByHandle(window);
    if (!w || w->marked) return;
    if (!raiseCanBeClosed(*w)) return;
    finishDestruction(w->desc.number);
}

bool WindowManager::onQueryEndSession(Handle window) {
    LiveWindow* w = liveByHandle(window);
    if (!w) return true;
    return raiseCanBeClosed(*w);
}

void WindowManager::onMoved(Handle window) {
    if (LiveWindow* w = liveByHandle(window)) raise(w->desc.self, event::kPositionChanged);
}

void WindowManager::onResized(Handle window) {
    if (LiveWindow* w = liveByHandle(window)) raise(w->desc.self, event::kSizeChanged);
}

void WindowManager::onMenuCommand(Handle window, int command) {
    LiveWindow* w = liveByHandle(window);
    if (!w) return;
    for (const auto& item : w->desc.menu) {
        if (item.number != command) continue;
        if (item.disabled || item.hidden || !item.handler || !deliveryOn()) return;
        Handler handler = item.handler;
        handler();
        return;
    }
}

void WindowManager::onTimer(Handle timer) {
    if (LiveControl* c = controlByTimer(timer)) raise(c->desc, event::kPeriodic);
}

void WindowManager::onClicked(Handle control) {
    LiveControl* c = controlByHandle(control);
    if (c && c->desc.kind == ControlKind::Button) raise(c->desc, event::kClicked);
}

void WindowManager::onTextChanged(Handle control) {
    LiveControl* c = controlByHandle(control);
    if (c && c->desc.kind == ControlKind::EditBox) raise(c->desc, event::kTextChanged);
}

}  // namespace wgs
