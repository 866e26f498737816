// Fullscreen for a top-level window: no frame, caption or menu bar, the
// window covering the whole monitor it is on and its browser panes filling
// it; leaving puts back exactly what was there (styles, extended styles,
// place, size, maximized or not, menu bar, each pane's place and stacking).
//
// While the window is fullscreen the platform keeps reporting the frame from
// before (SavedFrame::rect and client()) and reports no move or size change.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace wgs::win32 {

struct SavedFrame {
    struct Pane {
        HWND window = nullptr;
        Rect rect;             // relative to the window's client area
        HWND above = nullptr;  // the sibling just above it, or none (it was on top)
    };

    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    WINDOWPLACEMENT placement{};
    bool maximized = false;
    bool minimized = false;
    Rect rect;             // the outer frame the program knows
    Size frame;            // outer size minus client size, menu bar included
    HMENU menu = nullptr;  // the menu bar, off the window meanwhile
    std::vector<Pane> panes;
    int covers = 0;            // times the window was taken back to cover its monitor
    bool coverPosted = false;  // kCoverMonitor is on its way

    Size client() const { return Size{rect.width - frame.width, rect.height - frame.height}; }
};

// Takes `window` to cover its monitor with `panes` (its browser panes)
// filling it; `saved` receives what was there. The caller holds `saved`
// where its window procedure finds it before the call: the size changes
// made here must already count as fullscreen.
void enterFullscreen(HWND window, const std::vector<HWND>& panes, SavedFrame& saved);
// Puts back what `saved` holds. The caller forgets `saved` afterwards.
void leaveFullscreen(HWND window, const SavedFrame& saved);
// The panes fill the window's client area again (its size changed meanwhile).
void fillClientArea(HWND window, const SavedFrame& saved);

// Posted to a fullscreen window that may no longer cover its monitor.
constexpr UINT kCoverMonitor = WM_APP + 40;
// Called when a fullscreen window's size changed: where something else (a
// change of the display's resolution, or a window manager under Wine
// answering late with the size from before) left it not covering its
// monitor, kCoverMonitor is posted.
void keepCovering(HWND window, SavedFrame& saved);
// On kCoverMonitor: the window covers its monitor again, a few times at
// most, so that a window manager that insists is not fought for ever.
void coverMonitor(HWND window, SavedFrame& saved);

}  // namespace wgs::win32
