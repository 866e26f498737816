// Builders of window descriptions shared by every window of the program. Each
// sets what its kind of control needs and leaves the rest at the model's
// defaults, so that a description states only what makes it differ. Written
// build::window, build::button and so on.
#pragma once

#include "core/window_model.h"

namespace wgs::build {

// A window numbered `number` whose own entry is `self`, with its frame on the screen.
WindowDescription window(int number, int self, Rect frame, WindowSettings settings = {});

// A small dialog of fixed size without a minimize button, which Esc closes.
WindowSettings fixedDialog(const Text& caption);

// Any control as described, with none of its kind's settings.
ControlDescription control(int number, ControlKind kind, const Text& name, Rect rect);

// An invisible timer that raises its periodic event every `periodMs`.
ControlDescription timer(int number, const Text& name, Rect rect, int periodMs, Handler onTick);

// A label with the kind's default caption ("标签") or with `caption`.
ControlDescription label(int number, const Text& name, Rect rect);
ControlDescription label(int number, const Text& name, Rect rect, const Text& caption);

// A push button in the tab chain at `tabOrder`.
ControlDescription button(int number, const Text& name, Rect rect, const Text& caption, int tabOrder,
                          Handler onClicked);

// An edit box in the tab chain at `tabOrder`.
ControlDescription editBox(int number, const Text& name, Rect rect, int tabOrder,
                           InputMode mode = InputMode::Normal);

}  // namespace wgs::build
