// Win32Platform's top-level windows: creation, showing, captions, menu bars,
// fullscreen, geometry, and the window procedure that reports their events.
#include <utility>

#include "platform/win32/webview2_pane.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_menus.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

// ---- windows ----

Win32Platform::Node* Win32Platform::nodeOf(HWND window) const {
    auto it = nodes_.find(window);
    return it == nodes_.end() ? nullptr : it->second.get();
}

Win32Platform::Node* Win32Platform::readyNode(HWND window) const {
    Node* n = nodeOf(window);
    return n && n->ready ? n : nullptr;
}

Win32Platform::Node* Win32Platform::node(Handle handle) const {
    if (handle == 0 || (handle & kTimerTag)) return nullptr;
    return nodeOf(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)));
}

HWND Win32Platform::windowOf(Handle handle) const {
    Node* n = node(handle);
    return n ? n->window : nullptr;
}

void Win32Platform::forget(HWND window) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        it = it->second.window == window ? timers_.erase(it) : std::next(it);
    }
    auto it = nodes_.find(window);
    if (it == nodes_.end()) return;
    if (it->second->ownBrush) DeleteObject(it->second->background);
    // A menu bar held aside while fullscreen is on no window that would destroy it.
    if (it->second->fullscreen && it->second->fullscreen->menu) DestroyMenu(it->second->fullscreen->menu);
    nodes_.erase(it);
}

Handle Win32Platform::createTopLevel(const TopLevelStyle& style) {
    DWORD ws = WS_CLIPCHILDREN;
    DWORD ex = 0;
    if (style.toolWindow) {
        ws |= WS_POPUP;
        ex |= WS_EX_TOOLWINDOW;
    } else {
        const bool captionBar = !style.caption.empty() || style.controlBox;
        ws |= captionBar ? WS_CAPTION : WS_POPUP;
        switch (style.border) {
            case Border::None:
                break;
            case Border::Resizable:
                ws |= WS_THICKFRAME;
                break;
            case Border::Fixed:
                ws |= WS_BORDER;
                ex |= WS_EX_DLGMODALFRAME;
                break;
            case Border::SmallResizable:
                ws |= WS_THICKFRAME;
                ex |= WS_EX_TOOLWINDOW;
                break;
            case Border::SmallFixed:
                ws |= WS_BORDER;
                ex |= WS_EX_TOOLWINDOW;
                break;
            case Border::SunkenResizable:
                ws |= WS_THICKFRAME;
                ex |= WS_EX_CLIENTEDGE;
                break;
            case Border::SunkenFixed:
                ws |= WS_BORDER;
                ex |= WS_EX_CLIENTEDGE;
                break;
        }
        if (style.controlBox && captionBar) ws |= WS_SYSMENU;
        if (style.minimizeButton) ws |= WS_MINIMIZEBOX;
        if (style.maximizeButton) ws |= WS_MAXIMIZEBOX;
        if (style.topmost) ex |= WS_EX_TOPMOST;
    }
    auto n = std::make_unique<Node>();
    n->kind = Kind::TopLevel;
    if (style.background == 0xff000000u) {
        n->background = GetSysColorBrush(COLOR_BTNFACE);
    } else {
        n->background = CreateSolidBrush(static_cast<COLORREF>(style.background & 0x00ffffffu));
        n->ownBrush = true;
    }
    Node* raw = n.get();
    HWND window = CreateWindowExW(ex, kTopLevelClass, gbkToWide(style.caption).c_str(), ws, style.outer.left,
                                  style.outer.top, style.outer.width, style.outer.height,
                                  reinterpret_cast<HWND>(static_cast<std::uintptr_t>(style.owner)), nullptr,
                                  instance_, raw);
    if (!window) {
        if (raw->ownBrush) DeleteObject(raw->background);
        return 0;
    }
    raw->window = window;
    nodes_[window] = std::move(n);
    if (!style.movable && !style.toolWindow) {
        if (HMENU system = GetSystemMenu(window, FALSE)) DeleteMenu(system, SC_MOVE, MF_BYCOMMAND);
    }
    raw->ready = true;
    return handleOf(window);
}

void Win32Platform::destroyWindow(Handle windowOrControl) {
    if (HWND window = windowOf(windowOrControl)) DestroyWindow(window);
}

void Win32Platform::showWindow(Handle window, ShowCommand command) {
    HWND w = windowOf(window);
    if (!w) return;
    int show = SW_SHOW;
    switch (command) {
        case ShowCommand::Hide:
            show = SW_HIDE;
            break;
        case ShowCommand::Show:
            show = SW_SHOW;
            break;
        case ShowCommand::ShowMinimized:
            show = SW_SHOWMINIMIZED;
            break;
        case ShowCommand::ShowMaximized:
            show = SW_SHOWMAXIMIZED;
            break;
        case ShowCommand::Restore:
            show = SW_RESTORE;
            break;
    }
    ShowWindow(w, show);
}

ShowState Win32Platform::showState(Handle window) {
    HWND w = windowOf(window);
    if (w && IsIconic(w)) return ShowState::Minimized;
    if (Node* n = node(window); n && n->fullscreen) {
        return n->fullscreen->maximized ? ShowState::Maximized : ShowState::Normal;
    }
    if (w && IsZoomed(w)) return ShowState::Maximized;
    return ShowState::Normal;
}

bool Win32Platform::isWindowVisible(Handle windowOrControl) {
    HWND w = windowOf(windowOrControl);
    return w && IsWindowVisible(w);
}

void Win32Platform::activateWindow(Handle window) {
    if (HWND w = windowOf(window)) {
        SetForegroundWindow(w);
        SetActiveWindow(w);
    }
}

void Win32Platform::enableWindow(Handle window, bool enabled) {
    if (HWND w = windowOf(window)) EnableWindow(w, enabled ? TRUE : FALSE);
}

bool Win32Platform::isWindowEnabled(Handle window) {
    HWND w = windowOf(window);
    return w && IsWindowEnabled(w);
}

void Win32Platform::setWindowCaption(Handle window, const std::string& caption) {
    if (HWND w = windowOf(window)) SetWindowTextW(w, gbkToWide(caption).c_str());
}

void Win32Platform::setMenuBar(Handle window, const std::vector<MenuNode>& menu) {
    Node* n = node(window);
    HWND w = n ? n->window : nullptr;
    if (!w) return;
    if (n->fullscreen) {
        // Shown again when fullscreen ends.
        HMENU old = n->fullscreen->menu;
        n->fullscreen->menu = menu.empty() ? nullptr : buildMenu(menu, true);
        if (old) DestroyMenu(old);
        return;
    }
    HMENU old = GetMenu(w);
    SetMenu(w, menu.empty() ? nullptr : buildMenu(menu, true));
    if (old) DestroyMenu(old);
    DrawMenuBar(w);
}

void Win32Platform::setFullscreen(Handle window, bool fullscreen) {
    Node* n = node(window);
    if (!n || n->kind != Kind::TopLevel || (n->fullscreen != nullptr) == fullscreen) return;
    if (fullscreen) {
        std::vector<HWND> panes;
        for (const auto& entry : nodes_) {
            const Node& c = *entry.second;
            if (c.kind == Kind::Browser && GetParent(c.window) == n->window) panes.push_back(c.window);
        }
        n->fullscreen = std::make_unique<SavedFrame>();
        enterFullscreen(n->window, panes, *n->fullscreen);
    } else {
        // Still fullscreen while the frame comes back: the way back reports nothing.
        leaveFullscreen(n->window, *n->fullscreen);
        n->fullscreen.reset();
        // An element the page made fullscreen leaves it too.
        for (const auto& entry : nodes_) {
            const Node& c = *entry.second;
            if (c.webview && GetParent(c.window) == n->window) c.webview->leaveElementFullscreen();
        }
    }
}

bool Win32Platform::isFullscreen(Handle window) {
    Node* n = node(window);
    return n && n->fullscreen;
}

SavedFrame::Pane* Win32Platform::fullscreenPane(const Node& browser) const {
    if (browser.kind != Kind::Browser) return nullptr;
    Node* parent = nodeOf(GetParent(browser.window));
    if (!parent || !parent->fullscreen) return nullptr;
    for (SavedFrame::Pane& pane : parent->fullscreen->panes) {
        if (pane.window == browser.window) return &pane;
    }
    return nullptr;
}

// ---- geometry ----

Rect Win32Platform::windowRect(Handle windowOrControl) {
    Node* n = node(windowOrControl);
    if (!n) return Rect{};
    if (n->fullscreen) return n->fullscreen->rect;
    if (const SavedFrame::Pane* pane = fullscreenPane(*n)) return pane->rect;
    RECT r{};
    GetWindowRect(n->window, &r);
    if (n->kind != Kind::TopLevel)
        MapWindowPoints(HWND_DESKTOP, GetParent(n->window), reinterpret_cast<POINT*>(&r), 2);
    return rectOf(r);
}

Size Win32Platform::clientSize(Handle window) {
    if (Node* n = node(window); n && n->fullscreen) return n->fullscreen->client();
    RECT r{};
    if (HWND w = windowOf(window)) GetClientRect(w, &r);
    return Size{r.right - r.left, r.bottom - r.top};
}

void Win32Platform::moveWindow(Handle windowOrControl, int left, int top) {
    Node* n = node(windowOrControl);
    if (!n) return;
    const Rect before = windowRect(windowOrControl);
    // Fullscreen: the frame the window comes back to moves, the screen does not.
    Rect* kept = n->fullscreen ? &n->fullscreen->rect : nullptr;
    if (SavedFrame::Pane* pane = fullscreenPane(*n)) kept = &pane->rect;
    if (kept) {
        kept->left = left;
        kept->top = top;
        if (sink_ && (left != before.left || top != before.top)) sink_->onMoved(windowOrControl);
        return;
    }
    // A top-level window reports through WM_MOVE, sent inside this call.
    MoveWindow(n->window, left, top, before.width, before.height, TRUE);
    if (n->kind != Kind::TopLevel && sink_) {
        const Rect after = windowRect(windowOrControl);
        if (after.left != before.left || after.top != before.top) sink_->onMoved(windowOrControl);
    }
}

void Win32Platform::resizeWindow(Handle windowOrControl, int width, int height) {
    Node* n = node(windowOrControl);
    if (!n) return;
    const Rect before = windowRect(windowOrControl);
    Rect* kept = n->fullscreen ? &n->fullscreen->rect : nullptr;
    if (SavedFrame::Pane* pane = fullscreenPane(*n)) kept = &pane->rect;
    if (kept) {
        kept->width = width;
        kept->height = height;
        if (sink_ && (width != before.width || height != before.height)) sink_->onResized(windowOrControl);
        return;
    }
    // A top-level window reports through WM_SIZE, sent inside this call.
    SetWindowPos(n->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (n->kind != Kind::TopLevel && sink_) {
        const Rect after = windowRect(windowOrControl);
        if (after.width != before.width || after.height != before.height) sink_->onResized(windowOrControl);
    }
}

// ---- window procedure ----

LRESULT CALLBACK Win32Platform::topLevelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Platform* self = current_;
    if (message == WM_NCDESTROY) {
        if (self) self->forget(window);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    Node* n = self ? self->nodeOf(window) : nullptr;
    if (!n && message == WM_NCCREATE) {
        // The node is registered only after CreateWindowExW returns; the
        // background is needed before that.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (!n && message == WM_ERASEBKGND) {
        auto* pending = reinterpret_cast<Node*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (pending) {
            RECT r;
            GetClientRect(window, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, pending->background);
            return 1;
        }
    }
    if (!n || !n->ready) return DefWindowProcW(window, message, wParam, lParam);
    return self->handleTopLevel(*n, message, wParam, lParam);
}

LRESULT Win32Platform::handleTopLevel(Node& n, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = n.window;
    const Handle handle = handleOf(window);
    switch (message) {
        case WM_CLOSE:
            if (sink_) sink_->onCloseRequested(handle);
            return 0;
        case WM_QUERYENDSESSION:
            return sink_ ? (sink_->onQueryEndSession(handle) ? TRUE : FALSE) : TRUE;
        case WM_MOVE:
            // Fullscreen, the program knows the frame from before.
            if (sink_ && !n.fullscreen) sink_->onMoved(handle);
            return 0;
        case WM_SIZE:
            if (n.fullscreen) {
                fillClientArea(window, *n.fullscreen);
                keepCovering(window, *n.fullscreen);
            } else if (sink_) {
                sink_->onResized(handle);
            }
            return 0;
        case kCoverMonitor:
            if (n.fullscreen) coverMonitor(window, *n.fullscreen);
            return 0;
        case WM_ACTIVATE: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && sink_) sink_->onActivated(handle);
            return result;
        }
        case WM_COMMAND: {
            if (lParam == 0) {
                // A menu item or an accelerator.
                if (sink_) sink_->onMenuCommand(handle, LOWORD(wParam));
                return 0;
            }
            Node* control = readyNode(reinterpret_cast<HWND>(lParam));
            if (!control || !sink_) return 0;
            const Handle controlHandle = handleOf(control->window);
            if (control->kind == Kind::Button && HIWORD(wParam) == BN_CLICKED) {
                sink_->onClicked(controlHandle);
            } else if (control->kind == Kind::Edit && HIWORD(wParam) == EN_CHANGE &&
                       control->suppressChange == 0) {
                sink_->onTextChanged(controlHandle);
            }
            return 0;
        }
        case WM_TIMER: {
            const Handle timer = kTimerTag | static_cast<Handle>(wParam);
            auto it = timers_.find(timer);
            if (it != timers_.end() && it->second.window == window && sink_) sink_->onTimer(timer);
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(window, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, n.background);
            return 1;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace wgs::win32
