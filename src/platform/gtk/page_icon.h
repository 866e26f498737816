// The icon of the page a view shows, found, fetched and decoded when the
// player makes a launcher of the game, under the bounds of
// platform/page_icons.h. Nothing of it runs while a page is merely shown: the
// engine keeps no icons for the program, so that no icon a page names is ever
// decoded in the program's process at the size the page chose.
//
// The icon is what the page's document names (its <link rel=icon> elements,
// read by a script in a world of the program's own, which the page's scripts
// cannot reach), else its origin's /favicon.ico. An http or https icon is
// fetched by the program itself: without cookies, logins or a cache, within
// the page's reach (platform/flash/reach.h, judged by the page's host as the
// engine shows it), following redirects as loads of their own. Its host's
// name is resolved and judged first; http then connects to that address,
// https by name (so that the server hears the name it serves and the
// certificate is judged against it), and the address a connection reached
// is judged again before a byte is sent. A local game's icon is read from
// its folder as the local-game scheme would serve it to the game; a data:
// icon is taken as it stands. Its
// bytes are refused beyond kMaxIconBytes, and its pixels are decoded only
// where its header, and the decoder's own reading of it, declare no more
// than kMaxIconSide a side.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace wgs::gtkbackend {

// The icon of the page `view` shows, as PNG bytes; false where it names none
// that could be had within the time (the loop runs meanwhile). With
// `networkAllowed` false only a local game's or a data: icon is taken.
bool fetchPageIcon(WebKitWebView* view, bool networkAllowed, std::string& png);

// The icon in `bytes` as PNG bytes, decoded at no more than kMaxIconSide a
// side; false for anything else.
bool decodeIcon(std::string_view bytes, std::string& png);

}  // namespace wgs::gtkbackend
