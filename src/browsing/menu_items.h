// The numbers of the main window's menu items, which the window checks and
// the menu is built with. The program's own items are numbered from
// kFirstMenuItem on in menu order; the player's commands at the end of
// "实用工具" have numbers of their own.
#pragma once

namespace wgs {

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

}  // namespace wgs
