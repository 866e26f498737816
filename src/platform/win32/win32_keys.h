// Keys and the mouse wheel as the program names them.
//
// The message loop offers every key-down and every wheel notch to the
// program for the window it happened in before the focused control (the
// WebBrowser control's own window among them) sees it; see
// Win32Platform::dispatch.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace wgs::win32 {

// The keystroke a key-down message stands for, with the modifiers held now
// (GetKeyState); Key::None for keys the program does not handle. With Ctrl,
// a key gives the character it types on the current keyboard layout: a
// letter upper case with its Shift, any other character without the Shift
// that only chose it (Ctrl+Shift+= is Ctrl++); the keypad's plus, minus and
// 0 give '+', '-' and '0'.
KeyStroke keyStrokeOf(const MSG& message);

// The key of a wheel message with the modifiers it carries; Key::None for a
// message that is no vertical wheel.
KeyStroke wheelStrokeOf(const MSG& message, int notches);

// Turns wheel deltas into whole notches (WHEEL_DELTA each). A fine-grained
// wheel sends parts of a notch; they add up until a notch is complete. A
// change of direction or of modifiers starts a new run from nothing.
class WheelNotches {
public:
    // The whole notches this delta completes: positive away from the user.
    int add(int delta, unsigned modifiers);
    // Whether the program took the last whole notch of this run; the parts
    // of a notch that follow go where it went (false at a run's start).
    bool taken() const { return taken_; }
    void setTaken(bool taken) { taken_ = taken; }

private:
    int pending_ = 0;
    int direction_ = 0;
    unsigned modifiers_ = 0;
    bool taken_ = false;
};

}  // namespace wgs::win32
