// Menu bars built from the program's menu description.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace wgs::win32 {

// A menu bar (or, for `bar` false, a drop-down menu) with every item's key
// shown after a tab ("放大网页\tCtrl+="). The keys themselves act through the
// message loop, which offers them to the program first; the menu only shows
// them. The caller owns the menu.
HMENU buildMenu(const std::vector<MenuNode>& items, bool bar);

}  // namespace wgs::win32
