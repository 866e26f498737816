// The frame script and its style (frame.js, frame.css) as a program gives
// them to every document of a view: their marks between @ signs filled in
// from one set of values, the same way on every system. Each value goes
// into a string of the script as it stands, so each must be plain text the
// script may hold (the callers make them so: addresses, names of their own,
// host names the socket rules took).
#pragma once

#include <string>

namespace wgs::flash {

// The channel the watchdog reports on, and the animation the frame style
// starts on Flash content, which the frame script listens for.
inline constexpr const char* kWatchdogChannel = "flashWatchdog";
inline constexpr const char* kFoundAnimation = "webgame-shell-flash-found";

struct FrameMarks {
    std::string emulator;        // the address the emulator's files are served under, ending in '/'
    std::string renderer;        // the emulator's renderer for the view's pages
    std::string channel;         // the watchdog's message channel
    std::string token;           // the view's token in the watchdog's reports (empty: none checked)
    std::string foundAnimation;  // the style's animation that finds Flash content
    int watchdogMs = 10000;      // no first frame and no progress for this long: stalled
    std::string font;            // the device font's address (empty: the emulator's own font)
    std::string fontFamily;      // its family, as its name table gives it
    std::string loads;           // the route of loads from other hosts (empty: none)
    std::string bridge;          // the view's address on the socket bridge (empty: no sockets)
    std::string sockets;         // the pairs its movies may connect to, "host port;host port"
};

// `source` (frame.js) with every mark filled in.
std::string frameScript(const std::string& source, const FrameMarks& marks);
// `source` (frame.css) with its animation's name filled in.
std::string frameStyle(const std::string& source, const std::string& foundAnimation);

}  // namespace wgs::flash
