/*
 * Reads and writes the numbered properties. Each access resolves its target once through
 * propertyTarget, which is fatal for an unloaded window or an unknown entry. The common properties
 * 0..7 come first; the rest dispatch by kind, with web browser properties passed to the registered
 * ops. Geometry uses the platform when there is a handle and the stored rect otherwise. asInt and
 * asText convert between the variant's alternatives, so any alternative is accepted for any
 * property.
 */
#include <algorithm>

#include "core/window_model_internal.h"

namespace wgs {

namespace {

// Example: 40000 becomes 32627 and -40000 becomes -32627; extents stay in 0..32627, so -5 becomes
// 0.
int clampCoordinate(int v) {
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}
int clampExtent(int v) {
    return std::clamp(v, 0, kMaxCoordinate);
}

// true gives 1 and false gives 0; text is converted by textToInt.
int asInt(const PropertyValue& v) {
    if (auto i = std::get_if<std::int32_t>(&v)) return *i;
    if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return textToInt(std::get<Text>(v));
}
Text asText(const PropertyValue& v) {
    if (auto t = std::get_if<Text>(&v)) return *t;
    if (auto i = std::get_if<std::int32_t>(&v)) return intToText(*i);
    return std::get<bool>(v) ? "1" : "0";
}

}  // namespace

// The window or control a property access is about, looked up once.
struct WindowManager::PropertyTarget {
    LiveWindow& window;
    LiveControl* control;  // null for the window itself
    Handle handle;
    ControlKind kind;
};

// handle is 0 for a timer and kind is Window when the entry is the window itself.
WindowManager::PropertyTarget WindowManager::propertyTarget(int window, int entry) {
    LiveWindow& w = requireLoaded(window);
    LiveControl* c = findEntry(w, entry);
    if (!c && entry != 0 && entry != w.desc.self.number) fail(kNoSuchWindowMessage);
    return PropertyTarget{w, c, c ? c->handle : w.handle, c ? c->desc.kind : ControlKind::Window};
}

PropertyValue WindowManager::readProperty(int window, int entry, int property) {
    const auto [w, c, h, kind] = propertyTarget(window, entry);

    if (property >= prop::kLeft && property <= prop::kHeight) {
        // Timers and entries without a handle report the stored description rect.
        Rect r = (kind == ControlKind::Timer || !h) ? (c ? c->desc.rect : w.desc.self.rect)
                                                    : platform_.windowRect(h);
        const int values[] = {r.left, r.top, r.width, r.height};
        // property is 0..3 here and indexes left, top, width, height in that order.
        return values[property];
    }
    // Visible and disabled are read from the description, which writes keep up to date.
    if (property == prop::kVisible) return c ? c->desc.visible : w.desc.self.visible;
    if (property == prop::kDisabled) return c ? c->desc.disabled : w.desc.self.disabled;
    // Tag, mouse pointer and any negative number read as 0.
    if (property <= prop::kMousePointer) return 0;
    // Kind-specific properties need a platform handle; only timers work without one.
    if (kind != ControlKind::Timer && !h) fail(kWindowGoneMessage);
    switch (kind) {
        case ControlKind::Window:
            if (property == prop::kCaption) return w.caption;
            if (property == prop::kFullscreen) return platform_.isFullscreen(h);
            if (property == prop::kPosition) {
                // Show states map to the kPosition values 0, 2 and 3.
                switch (platform_.showState(h)) {
                    case ShowState::Minimized:
                        return prop::kPositionMinimized;
                    case ShowState::Maximized:
                        return prop::kPositionMaximized;
                    case ShowState::Normal:
                        return prop::kPositionNormal;
                }
            }
            return 0;
        case ControlKind::EditBox:
            // Edit box text is read live from the platform.
            if (property == prop::kText) return platform_.controlText(h);
            return 0;
        case ControlKind::Label:
        case ControlKind::Button:
            if (property == prop::kCaption) return c->caption;
            return 0;
        case ControlKind::Timer:
            if (property == prop::kPeriod) return c->desc.settings.periodMs;
            return 0;
        case ControlKind::WebBrowser: {
            auto ops = kinds_.find(kind);
            if (ops == kinds_.end() || !ops->second) return 0;
            return ops->second->read(platform_, h, property);
        }
    }
    return 0;
}

void WindowManager::writeProperty(int window, int entry, int property, const PropertyValue& value) {
    const auto [w, c, h, kind] = propertyTarget(window, entry);

    if (property >= prop::kLeft && property <= prop::kHeight) {
        // Without a platform object only the stored rect changes. Left and top take signed
        // clamping, width and height extent clamping.
        if (kind == ControlKind::Timer || !h) {
            Rect& r = c ? c->desc.rect : w.desc.self.rect;
            int* fields[] = {&r.left, &r.top, &r.width, &r.height};
            *fields[property] = property < 2 ? clampCoordinate(asInt(value)) : clampExtent(asInt(value));
            return;
        }
        // The current rect supplies the coordinate or extent that is not being written.
        const Rect r = platform_.windowRect(h);
        switch (property) {
            case prop::kLeft:
                platform_.moveWindow(h, clampCoordinate(asInt(value)), r.top);
                break;
            case prop::kTop:
                platform_.moveWindow(h, r.left, clampCoordinate(asInt(value)));
                break;
            case prop::kWidth:
                platform_.resizeWindow(h, clampExtent(asInt(value)), r.height);
                break;
            case prop::kHeight:
                platform_.resizeWindow(h, r.width, clampExtent(asInt(value)));
                break;
        }
        return;
    }
    if (property == prop::kVisible) {
        // Any nonzero value, or text that converts to nonzero, means true.
        const bool visible = asInt(value) != 0;
        if (c) {
            c->desc.visible = visible;
            if (h) platform_.showControl(h, visible);
        } else {
            w.desc.self.visible = visible;
            platform_.showWindow(h, visible ? ShowCommand::Show : ShowCommand::Hide);
        }
        return;
    }
    if (property == prop::kDisabled) {
        const bool disabled = asInt(value) != 0;
        (c ? c->desc.disabled : w.desc.self.disabled) = disabled;
        if (h) platform_.enableWindow(h, !disabled);
        return;
    }
    // Writes to tag and mouse pointer are ignored.
    if (property <= prop::kMousePointer) return;
    if (kind != ControlKind::Timer && !h) fail(kWindowGoneMessage);
    switch (kind) {
        case ControlKind::Window:
            if (property == prop::kCaption) {
                w.caption = asText(value);
                platform_.setWindowCaption(h, w.caption);
            } else if (property == prop::kFullscreen) {
                platform_.setFullscreen(h, asInt(value) != 0);
            }
            return;
        case ControlKind::EditBox:
            if (property == prop::kText) writeEditText(*c, asText(value));
            return;
        case ControlKind::Label:
        case ControlKind::Button:
            if (property == prop::kCaption) {
                c->caption = asText(value);
                platform_.setControlText(h, c->caption);
            }
            return;
        case ControlKind::Timer:
            if (property == prop::kPeriod) {
                const int period = asInt(value);
                // Writing the same period does nothing. Otherwise the timer restarts; a period of
                // 0 or less just stops it and leaves the timer 0.
                if (period == c->desc.settings.periodMs) return;
                c->desc.settings.periodMs = period;
                if (c->timer) platform_.stopTimer(c->timer);
                // The timer belongs to the owning window's handle.
                c->timer = period > 0 ? platform_.startTimer(w.handle, period) : 0;
            }
            return;
        case ControlKind::WebBrowser: {
            auto ops = kinds_.find(kind);
            if (ops != kinds_.end() && ops->second) ops->second->write(platform_, h, property, value);
            return;
        }
    }
}

// The text is set before the event, so handlers read the new text.
void WindowManager::writeEditText(LiveControl& c, const Text& text) {
    platform_.setControlText(c.handle, text);
    // Exactly one change notice per write, even for the same text.
    raise(c.desc, event::kTextChanged);
}

// Example: a caption of "12" reads as 12 through textToInt.
int WindowManager::readInt(int window, int entry, int property) {
    return asInt(readProperty(window, entry, property));
}

Text WindowManager::readText(int window, int entry, int property) {
    return asText(readProperty(window, entry, property));
}

void WindowManager::writeInt(int window, int entry, int property, int value) {
    writeProperty(window, entry, property, PropertyValue{static_cast<std::int32_t>(value)});
}

void WindowManager::writeText(int window, int entry, int property, const Text& text) {
    writeProperty(window, entry, property, PropertyValue{text});
}

// An unchanged state skips the rebuild. An unknown item number is fatal; only the first item with
// that number changes.
void WindowManager::setMenuItemChecked(int window, int item, bool checked) {
    LiveWindow& w = requireLoaded(window);
    for (auto& m : w.desc.menu) {
        if (m.number != item) continue;
        if (m.checked == checked) return;
        m.checked = checked;
        buildMenu(w);
        return;
    }
    fail(kNoSuchWindowMessage);
}

// Fatal when the window is not loaded.
Size WindowManager::clientSize(int window) {
    LiveWindow& w = requireLoaded(window);
    return platform_.clientSize(w.handle);
}

}  // namespace wgs
