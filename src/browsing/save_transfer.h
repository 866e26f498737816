// The menu commands that move a game's Flash saves: every save the page's
// emulator holds written out as `.sol` files in the stand-alone player's
// layout, and such a folder (or that player's own) read back in.
#pragma once

#include "core/application.h"

namespace wgs {

// Both take and give only the saves of the hosts whose movies the pane's page
// shows, its own host among them: its storage holds whatever keys its scripts
// wrote, and the stand-alone player's folder the saves of every site.

// Writes those saves of the pane's page under `#SharedObjects` in a folder
// the player chooses, asking before files already there are replaced.
void exportGameSaves(Application& application);

// Reads the `.sol` files of those hosts under a chosen folder's
// `#SharedObjects` (or the chosen `#SharedObjects` itself) into the page's
// storage, and says how many saves of other sites were left. Nothing changes
// when one of them is not a valid save, when they hold more than
// saves::kMaxImportBytes, or when the player declines to replace saves the
// game already has; the page is loaded again once the saves are written (or
// could not be), so that the game reads what was imported.
void importGameSaves(Application& application);

}  // namespace wgs
