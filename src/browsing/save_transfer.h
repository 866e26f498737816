// The menu commands that move a game's Flash saves: every save the page's
// emulator holds written out as `.sol` files in the stand-alone player's
// layout, and such a folder (or that player's own) read back in.
#pragma once

#include "core/application.h"

namespace wgs {

// Writes the saves of the pane's page under `#SharedObjects` in a folder the
// player chooses, asking before files already there are replaced.
void exportGameSaves(Application& application);

// Reads the `.sol` files under a chosen folder's `#SharedObjects` (or the
// chosen `#SharedObjects` itself) into the page's storage. Nothing changes
// when one of them is not a valid save or the player declines to replace
// saves the game already has; the page is loaded again once the saves are
// written (or could not be), so that the game reads what was imported.
void importGameSaves(Application& application);

}  // namespace wgs
