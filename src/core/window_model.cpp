/*
 * Sets up the manager as the platform's event sink and keeps its tables: descriptions by window
 * number, live windows by number, and registered control-kind ops. The lookup helpers serve the
 * other model files. Lookups by handle scan every live window and its controls in order. fail
 * hands fatal errors to the host.
 */
#include "core/window_model.h"

#include <cstdlib>
#include <utility>

#include "core/window_model_internal.h"

namespace wgs {

WindowManager::WindowManager(WindowHost& host, Platform& platform) : host_(host), platform_(platform) {
    // The destructor undoes this by setting the sink to nullptr.
    platform_.setEventSink(this);
}

WindowManager::~WindowManager() {
    platform_.setEventSink(nullptr);
}

void WindowManager::fail(const char* message) {
    host_.fatalError(message, 0);
    // std::abort keeps fail's [[noreturn]] promise on every path.
    std::abort();  // a host's fatal error never returns
}

void WindowManager::addDescription(WindowDescription description) {
    const int number = description.number;
    // The kind is forced to Window. A later description with the same number replaces the earlier
    // one.
    description.self.kind = ControlKind::Window;
    descriptions_[number] = std::move(description);
}

bool WindowManager::hasDescription(int window) const {
    return descriptions_.count(window) != 0;
}

// The ops are not owned. A null registration counts as missing in build and in property access.
void WindowManager::registerKind(ControlKind kind, ControlKindOps* ops) {
    kinds_[kind] = ops;
}

bool WindowManager::isLoaded(int window) const {
    return loaded_.count(window) != 0;
}

std::size_t WindowManager::loadedCount() const {
    return loaded_.size();
}

WindowManager::LiveWindow* WindowManager::live(int window) const {
    auto it = loaded_.find(window);
    return it == loaded_.end() ? nullptr : it->second.get();
}

WindowManager::LiveWindow* WindowManager::liveByHandle(Handle window) const {
    // Handle 0 never matches; timer controls and torn-down entries hold 0.
    if (!window) return nullptr;
    for (auto& [number, w] : loaded_) {
        if (w->handle == window) return w.get();
    }
    return nullptr;
}

// The member pointer picks which Handle field is compared. The first match wins, in window-number
// order and then control order; owner is set only when something matches.
WindowManager::LiveControl* WindowManager::findControl(Handle LiveControl::*field, Handle value,
                                                       LiveWindow** owner) const {
    if (!value) return nullptr;
    for (auto& [number, w] : loaded_) {
        for (auto& c : w->controls) {
            if (c.*field == value) {
                if (owner) *owner = w.get();
                return &c;
            }
        }
    }
    return nullptr;
}

WindowManager::LiveControl* WindowManager::controlByHandle(Handle control, LiveWindow** owner) const {
    return findControl(&LiveControl::handle, control, owner);
}

WindowManager::LiveControl* WindowManager::controlByTimer(Handle timer) const {
    return findControl(&LiveControl::timer, timer, nullptr);
}

WindowManager::LiveWindow& WindowManager::requireLoaded(int window) {
    LiveWindow* w = live(window);
    if (!w) fail(kNotLoadedMessage);
    return *w;
}

WindowManager::LiveControl* WindowManager::findEntry(LiveWindow& w, int entry) const {
    // Entry 0 and the window's own number both mean the window itself, reported as null; callers
    // tell this apart from "not found" by the entry.
    if (entry == 0 || entry == w.desc.self.number) return nullptr;
    for (auto& c : w.controls) {
        if (c.desc.number == entry) return &c;
    }
    return nullptr;
}

// Unlike propertyTarget, a missing window or entry gives 0 instead of a fatal error.
Handle WindowManager::handleOf(int window, int entry) const {
    LiveWindow* w = live(window);
    if (!w) return 0;
    if (entry == 0 || entry == w->desc.self.number) return w->handle;
    for (auto& c : w->controls) {
        if (c.desc.number == entry) return c.handle;
    }
    return 0;
}

}  // namespace wgs
