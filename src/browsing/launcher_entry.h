// A launcher of the current game: a desktop entry in the user's applications
// folder (and on the desktop when there is one) with the game's name, the
// page's icon and the program started on the game's folder.
//
// Everything in the entry comes from outside the program (the game's name
// from the user, folders from the system, the icon from the page), so every
// value is escaped as the desktop entry format says, and an entry that could
// not be written faithfully is not written at all.
#pragma once

#include <string>
#include <vector>

#include "core/application.h"

namespace wgs {

struct LauncherEntry {
    std::string name;                  // UTF-8
    std::vector<std::string> command;  // the program's path and its arguments
    std::string icon;                  // the icon file's absolute path
};

// One argument of an Exec line: as it is when it needs no quoting, else in
// double quotes with ", `, $ and \ escaped; '%' doubled either way. Before
// the value is written, desktopEntryText escapes it once more as a string.
std::string execArgument(const std::string& argument);

// The whole desktop entry, UTF-8 with LF line ends; empty when the command or
// the icon path is not valid UTF-8 or holds a control character (a line
// break would end the line), since such an entry would start something else.
// A name that is not valid UTF-8 or is empty becomes the program's name;
// control characters in it become spaces.
std::string desktopEntryText(const LauncherEntry& entry);

// The file name, without extension, of the launcher of the game whose
// yxq.ini is in `configFolder`: the same for one folder every time, so that a
// second launcher replaces the first.
std::string launcherFileStem(const std::string& configFolder);

// Whether the desktop has a place for launchers of the user's: the
// applications folder for desktop entries, the desktop for shortcuts.
bool offersDesktopLauncher(Platform& platform);

// The menu command: writes or updates the launcher of the current game (a
// shortcut where the desktop's launchers are those: desktop_shortcut.h).
void createDesktopLauncher(Application& application);

}  // namespace wgs
