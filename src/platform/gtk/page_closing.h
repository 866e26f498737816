// Pages are unloaded before their view goes: a game writes what it must keep
// (a Flash movie's pending saves among it) when its page is hidden or
// unloaded, and a view destroyed outright, or a program that ends at once,
// gives it no such moment. The view of a pane that goes is taken out of its
// window and led to an empty page, which unloads the game's page the way
// leaving it would; once the empty page is committed the view is destroyed.
// The program's end waits for the pages still unloading, within a budget.
#pragma once

#include <webkit2/webkit2.h>

namespace wgs::gtkbackend {

// How long the program's end waits, at most, for its pages to unload.
inline constexpr int kPageUnloadBudgetMs = 2000;

// Takes over the caller's reference to `view`, whose pane goes: the view is
// unloaded (see above) and then destroyed. Signal handlers of the pane must
// be disconnected already.
void unloadAndDestroy(WebKitWebView* view);

// Runs the loop until every page handed to unloadAndDestroy has unloaded, or
// for `budgetMs` at most; the views still unloading then are destroyed as
// they are.
void finishUnloading(int budgetMs);

}  // namespace wgs::gtkbackend
