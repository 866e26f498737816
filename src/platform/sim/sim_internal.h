// What the files of the simulated desktop share, and nothing outside it
// includes: the records behind the handles and the timers.
//
// The files:
//   sim_desktop.cpp     construction, handle look-ups, the log, run, process and
//                       engine lifetime, shell, libraries, keeping awake
//   sim_clock.cpp       the script's steps, the message queue, timers, the clock
//   sim_input.cpp       keys, typing, pasting, clicks, menus, the user's frame moves
//   sim_windows.cpp     screens, top-level windows, show states, geometry
//   sim_controls.cpp    edit boxes, labels, buttons, focus, selection
//   sim_dialogs.cpp     message boxes, the address prompt, the visual style
//   sim_browser.cpp     the browser pane's navigations, location, zoom, mute, Flash renderer
//   sim_files.cpp       paths mapped onto a host folder, reads and writes
//   sim_inspection.cpp  what the tests read back from the screen
//   sim_shutdown.cpp    the fake shutdown table
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace wgs {

struct SimDesktop::Node {
    Handle handle = 0;
    bool topLevel = false;
    bool browser = false;
    bool foreign = false;
    Handle parent = 0;
    TopLevelStyle style;
    ControlStyle control;
    Rect rect;
    Rect restoreRect;
    ShowState state = ShowState::Normal;
    bool visible = false;
    bool enabled = true;
    std::string text;  // caption or control text
    std::vector<MenuNode> menu;
    int selStart = 0;
    int selEnd = 0;
    BrowserSettings browserSettings;
    std::string location;
    int zoom = 100;
    bool muted = false;
    bool fullFlashRenderer = false;
    bool fullscreen = false;
};

struct SimDesktop::Timer {
    Handle window = 0;
    int period = 0;
    std::int64_t due = 0;
};

namespace simdesktop {

// Seconds since 1970 of a calendar time read as UTC (the sim's local time).
std::int64_t toEpoch(const CalendarFields& f);

}  // namespace simdesktop

}  // namespace wgs
