// What the handlers see of a loaded window and its controls: each view reads
// and writes the properties of what it shows by name, so that the property
// numbers stay inside the window model. A view holds no state; make one where
// it is needed.
#pragma once

#include "core/window_model.h"

namespace wgs {

// The place and size that every window and control has.
class EntryView {
public:
    // `entry` 0 is the window itself.
    EntryView(WindowManager& windows, int window, int entry)
        : windows_(windows), window_(window), entry_(entry) {}

    int left() const { return readInt(prop::kLeft); }
    int top() const { return readInt(prop::kTop); }
    int width() const { return readInt(prop::kWidth); }
    int height() const { return readInt(prop::kHeight); }
    // The width first, then the height.
    Size size() const { return Size{width(), height()}; }
    void setLeft(int left) { writeInt(prop::kLeft, left); }
    void setTop(int top) { writeInt(prop::kTop, top); }
    void setWidth(int width) { writeInt(prop::kWidth, width); }
    void setHeight(int height) { writeInt(prop::kHeight, height); }

    // The platform's handle (0 for a timer).
    Handle handle() const { return windows_.handleOf(window_, entry_); }

protected:
    int readInt(int property) const { return windows_.readInt(window_, entry_, property); }
    Text readText(int property) const { return windows_.readText(window_, entry_, property); }
    void writeInt(int property, int value) { windows_.writeInt(window_, entry_, property, value); }
    void writeText(int property, const Text& text) { windows_.writeText(window_, entry_, property, text); }

    WindowManager& windows_;
    int window_;
    int entry_;
};

class WindowView : public EntryView {
public:
    WindowView(WindowManager& windows, int window) : EntryView(windows, window, 0) {}

    void setCaption(const Text& caption) { writeText(prop::kCaption, caption); }
    // While minimized, the window's place and size are its icon's.
    bool minimized() const { return readInt(prop::kPosition) == prop::kPositionMinimized; }
    bool fullscreen() const { return readInt(prop::kFullscreen) != 0; }
    void setFullscreen(bool on) { writeInt(prop::kFullscreen, on ? 1 : 0); }
    Size clientSize() const { return windows_.clientSize(window_); }
    void setMenuItemChecked(int item, bool checked) { windows_.setMenuItemChecked(window_, item, checked); }
};

class EditBoxView : public EntryView {
public:
    EditBoxView(WindowManager& windows, int window, int box) : EntryView(windows, window, box) {}

    Text text() const { return readText(prop::kText); }
    // Raises the box's text changed once, inside the call, even for the same text.
    void setText(const Text& text) { writeText(prop::kText, text); }
};

// A label's or a button's caption.
class LabelView : public EntryView {
public:
    LabelView(WindowManager& windows, int window, int label) : EntryView(windows, window, label) {}

    void setCaption(const Text& caption) { writeText(prop::kCaption, caption); }
};

}  // namespace wgs
