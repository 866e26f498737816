// The main window's menu bar and the commands behind its items.
#pragma once

#include <vector>

#include "core/application.h"

namespace wgs {

// The menu items in menu order, each command bound to `application`. The
// program's own items are numbered from kFirstMenuItem on in menu order; the
// player's commands at the end of "实用工具" have numbers of their own.
constexpr int kFirstMenuItem = 1101;
constexpr int kFullscreenItem = 1201;
constexpr int kZoomInItem = 1202;
constexpr int kZoomOutItem = 1203;
constexpr int kZoomResetItem = 1204;
constexpr int kMuteItem = 1205;
constexpr int kExportSavesItem = 1206;
constexpr int kImportSavesItem = 1207;
constexpr int kHighQualityItem = 1208;
constexpr int kDesktopLauncherItem = 1209;
std::vector<MenuItemDescription> describeMenuBar(Application& application);

// Opens the address in the system's default handler for it, not in the pane.
void shellOpenUrl(Platform& platform, const Text& address);

// The menu commands.
void openBookmark(Application& application, const Text& address);
void refreshPage(Application& application);
void openSettings(Application& application);
void openShutdownWindow(Application& application);
void quitProgram(Application& application);

}  // namespace wgs
