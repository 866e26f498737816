// Where a page may go, and which new windows it may open: the pane's answer to
// the engine's policy questions, kept apart so that it can be checked alone.
//
// A page never reaches the system's handlers: addresses of any scheme but the
// web's own stay unopened, and no file:// address is ever loaded (local games
// are served from their folder through the local-game scheme).
#pragma once

#include <string>

namespace wgs::gtkbackend {

// A frame of the pane (the page or any frame in it) may load this address.
bool mayNavigateTo(const std::string& uri);

// A page may open a window of the program for this address: http, https and
// about:blank (or no address at all, which is about:blank).
bool mayOpenWindowFor(const std::string& uri);

}  // namespace wgs::gtkbackend
