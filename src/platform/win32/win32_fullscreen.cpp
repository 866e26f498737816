#include "platform/win32/win32_fullscreen.h"

namespace wgs::win32 {
namespace {

constexpr LONG_PTR kFrameStyles = WS_CAPTION | WS_THICKFRAME;
constexpr LONG_PTR kFrameExStyles =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

Rect rectOf(const RECT& r) {
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Rect monitorOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return rectOf(monitor.rcMonitor);
}

bool coversMonitor(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    const Rect now = rectOf(outer);
    const Rect screen = monitorOf(window);
    return now.left == screen.left && now.top == screen.top && now.width == screen.width &&
           now.height == screen.height;
}

Rect childRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return rectOf(r);
}

}  // namespace

void enterFullscreen(HWND window, const std::vector<HWND>& panes, SavedFrame& saved) {
    saved.style = GetWindowLongPtrW(window, GWL_STYLE);
    saved.exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    saved.placement.length = sizeof saved.placement;
    GetWindowPlacement(window, &saved.placement);
    saved.maximized = IsZoomed(window) != FALSE;
    saved.minimized = IsIconic(window) != FALSE;
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    saved.rect = rectOf(outer);
    saved.frame = Size{saved.rect.width - client.right, saved.rect.height - client.bottom};
    for (HWND pane : panes)
        saved.panes.push_back(SavedFrame::Pane{pane, childRect(pane), GetWindow(pane, GW_HWNDPREV)});

    // The monitor it is on, judged before a maximized or minimized window lets go of its place.
    const Rect screen = monitorOf(window);

    saved.menu = GetMenu(window);
    if (saved.menu) SetMenu(window, nullptr);
    if (saved.maximized || saved.minimized) ShowWindow(window, SW_RESTORE);
    // Restored, the style holds no WS_MAXIMIZE any more: it is read again.
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~kFrameStyles);
    SetWindowLongPtrW(window, GWL_EXSTYLE, saved.exStyle & ~kFrameExStyles);
    SetWindowPos(window, nullptr, screen.left, screen.top, screen.width, screen.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fillClientArea(window, saved);
}

void keepCovering(HWND window, SavedFrame& saved) {
    if (saved.coverPosted || IsIconic(window) || coversMonitor(window)) return;
    saved.coverPosted = PostMessageW(window, kCoverMonitor, 0, 0) != FALSE;
}

void coverMonitor(HWND window, SavedFrame& saved) {
    constexpr int kMostCovers = 5;
    saved.coverPosted = false;
    if (IsIconic(window) || coversMonitor(window) || saved.covers >= kMostCovers) return;
    ++saved.covers;
    const Rect screen = monitorOf(window);
    SetWindowPos(window, nullptr, screen.left, screen.top, screen.width, screen.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void fillClientArea(HWND window, const SavedFrame& saved) {
    RECT client{};
    GetClientRect(window, &client);
    for (const SavedFrame::Pane& pane : saved.panes) {
        if (!IsWindow(pane.window)) continue;
        // On top of any other control of the window.
        SetWindowPos(pane.window, HWND_TOP, 0, 0, client.right, client.bottom, SWP_NOACTIVATE);
    }
}

void leaveFullscreen(HWND window, const SavedFrame& saved) {
    // Maximizing or minimizing sets its own style bit: the placement below does it.
    SetWindowLongPtrW(window, GWL_STYLE, saved.style & ~static_cast<LONG_PTR>(WS_MAXIMIZE | WS_MINIMIZE));
    SetWindowLongPtrW(window, GWL_EXSTYLE, saved.exStyle);
    SetMenu(window, saved.menu);
    if (saved.maximized || saved.minimized) {
        // The frame first, so that maximizing measures the window with it;
        // then the same normal place, maximized or minimized as before.
        const RECT& normal = saved.placement.rcNormalPosition;
        SetWindowPos(window, nullptr, normal.left, normal.top, normal.right - normal.left,
                     normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        WINDOWPLACEMENT placement = saved.placement;
        placement.length = sizeof placement;
        SetWindowPlacement(window, &placement);
    } else {
        SetWindowPos(window, nullptr, saved.rect.left, saved.rect.top, saved.rect.width, saved.rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    for (const SavedFrame::Pane& pane : saved.panes) {
        if (!IsWindow(pane.window)) continue;
        HWND after = pane.above && IsWindow(pane.above) ? pane.above : HWND_TOP;
        SetWindowPos(pane.window, after, pane.rect.left, pane.rect.top, pane.rect.width, pane.rect.height,
                     SWP_NOACTIVATE);
    }
    DrawMenuBar(window);
}

}  // namespace wgs::win32
