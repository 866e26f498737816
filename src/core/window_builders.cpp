#include "core/window_builders.h"

#include <utility>

namespace wgs::build {

WindowDescription window(int number, int self, Rect frame, WindowSettings settings) {
    WindowDescription d;
    d.number = number;
    d.self.number = self;
    d.self.kind = ControlKind::Window;
    d.self.rect = frame;
    d.settings = std::move(settings);
    return d;
}

WindowSettings fixedDialog(const Text& caption) {
    WindowSettings s;
    s.caption = caption;
    s.border = Border::Fixed;
    s.minimizeButton = false;
    s.escCloses = true;
    return s;
}

ControlDescription control(int number, ControlKind kind, const Text& name, Rect rect) {
    ControlDescription c;
    c.number = number;
    c.kind = kind;
    c.name = name;
    c.rect = rect;
    return c;
}

ControlDescription timer(int number, const Text& name, Rect rect, int periodMs, Handler onTick) {
    ControlDescription c = control(number, ControlKind::Timer, name, rect);
    c.visible = false;
    c.settings.periodMs = periodMs;
    c.events = {on(event::kPeriodic, std::move(onTick))};
    return c;
}

ControlDescription label(int number, const Text& name, Rect rect) {
    return control(number, ControlKind::Label, name, rect);
}

ControlDescription label(int number, const Text& name, Rect rect, const Text& caption) {
    ControlDescription c = label(number, name, rect);
    c.settings.text = caption;
    c.settings.hasText = true;
    return c;
}

ControlDescription button(int number, const Text& name, Rect rect, const Text& caption, int tabOrder,
                          Handler onClicked) {
    ControlDescription c = control(number, ControlKind::Button, name, rect);
    c.tabStop = true;
    c.tabOrder = tabOrder;
    c.settings.text = caption;
    c.settings.hasText = true;
    c.events = {on(event::kClicked, std::move(onClicked))};
    return c;
}

ControlDescription editBox(int number, const Text& name, Rect rect, int tabOrder, InputMode mode) {
    ControlDescription c = control(number, ControlKind::EditBox, name, rect);
    c.tabStop = true;
    c.tabOrder = tabOrder;
    c.settings.inputMode = mode;
    return c;
}

}  // namespace wgs::build
