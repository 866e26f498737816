// A shortcut of the current game on the user's desktop, where the desktop
// starts programs through shortcuts (shell links, .lnk): it starts this
// program in its own folder, carries the game's name (名称, Chinese kept) as
// its file name and the game's icon (the page's, ours where the page has
// none) as an icon file beside the program.
//
// Made again, it updates the same shortcut: the one on the desktop that
// starts this program, renamed when the game's name changed. A shortcut of
// that name that starts something else (another copy of the program, for
// another game or account) is never written over: this one takes the name
// with " (2)", " (3)" ... after it.
//
// The name comes from the player and the icon from the page: the name is
// made a file name that means nothing else (no folder, no device, nothing the
// file system refuses), and the icon is taken only as a PNG of at most
// kMaxIconSide pixels each way and kMaxIconBytes, wrapped into the icon file
// as it is, never decoded here.
#pragma once

#include <cstddef>
#include <string>

#include "core/application.h"

namespace wgs {

inline constexpr int kMaxIconSide = 256;
inline constexpr std::size_t kMaxIconBytes = kMostPageIconBytes;

// The shortcut's file name without ".lnk": the name (UTF-8) with every
// character a file name cannot hold (control characters, \ / : * ? " < > |)
// replaced by '_', blanks and dots trimmed from its ends, at most 64
// characters, a device name (CON, NUL, COM1 ...) prefixed with '_';
// "webgame-shell" where nothing is left or the name is not UTF-8.
std::string shortcutFileStem(const std::string& nameUtf8);

// An icon file whose one image is this PNG, kept as it is (icon files hold
// PNG images since Windows Vista); empty when the bytes are not a PNG whose
// header gives a size of 1 to kMaxIconSide pixels each way, or are more than
// kMaxIconBytes.
std::string iconFileFromPng(const std::string& png);

// One argument on a Windows command line, quoted where it needs to be, so
// that the program receives it as it is.
std::string commandLineArgument(const std::string& argument);

// The menu command where the platform's launchers are shell links: writes or
// updates the game's shortcut on the desktop; a message box says when it
// could not.
void createDesktopShortcut(Application& application);

}  // namespace wgs
