// What the WebView2 pane's files share: webview2_pane.cpp (its life, the view
// in its window, navigation and the window procedure) and webview2_events.cpp
// (the runtime's events). Not for anyone else.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/webview2_api.h"
#include "platform/win32/win32_downloads.h"

namespace wgs::win32::webview2pane {

// Posted to the pane's window, so that the work runs after the runtime's
// event has returned.
constexpr UINT kOpenPopup = WM_APP + 20;
constexpr UINT kRemakeView = WM_APP + 21;
constexpr UINT kAskDownload = WM_APP + 22;
// The socket bridge granted a pair a movie of the view asked for.
constexpr UINT kFlashSocketGranted = WM_APP + 30;
// The watchdog's report made the view fall back to the other renderer.
constexpr UINT kFlashFellBack = WM_APP + 31;

// The text of a string the runtime handed over, which is then freed.
std::wstring takeString(LPWSTR text);

// The control's status for the runtime's error, where it means the network
// or the server could not be reached (win32_recovery.h); 0 otherwise.
long outageStatusOf(webview2::COREWEBVIEW2_WEB_ERROR_STATUS status);

// The save dialog and file moves of downloads; the tests put fakes here.
DownloadFunctions& downloadFunctions();

}  // namespace wgs::win32::webview2pane
