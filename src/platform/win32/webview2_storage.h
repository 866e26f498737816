// The DevTools protocol of a WebView2 view, for a game's saves
// (platform/devtools_saves.h): the view's CallDevToolsProtocolMethod,
// called from the program's thread and waited for there. Unlike
// ExecuteScript, which runs in the page's own world, the protocol reads the
// page's frames and storage in the engine, and runs the program's scripts in
// a world of the program's own.
#pragma once

#include <windows.h>

#include "platform/devtools_saves.h"
#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

// How long one call may take before it counts as failed: a page busy in a
// script of its own holds the engine's answer back.
inline constexpr DWORD kDevToolsWaitMs = 10000;

// Calls on `view`, which the call holds while it lives. Each runs the
// thread's messages until its answer comes or `timeoutMs` has passed,
// holding back the program's own posted callbacks (messages for `holdBack`),
// so that no program code runs inside the wait. An answer that comes after
// its wait was given up is dropped; one longer than
// devtools::kMaxAnswerBytes is not taken.
devtools::Call devToolsOf(webview2::ICoreWebView2* view, HWND holdBack, DWORD timeoutMs = kDevToolsWaitMs);

}  // namespace wgs::win32
