// Win32Platform's message loop: timers, the callbacks posted to the loop,
// and the keys and wheel notches that go to the program before the control
// that has the focus.
#include <utility>

#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"

namespace wgs::win32 {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;

bool isKeyboardMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

}  // namespace

// ---- timers ----

Handle Win32Platform::startTimer(Handle window, int periodMs) {
    HWND w = windowOf(window);
    if (!w || periodMs <= 0) return 0;
    const UINT_PTR id = nextTimerId_++;
    if (!SetTimer(w, id, static_cast<UINT>(periodMs), nullptr)) return 0;
    const Handle handle = kTimerTag | static_cast<Handle>(id);
    timers_[handle] = Timer{w, id};
    return handle;
}

void Win32Platform::stopTimer(Handle timer) {
    auto it = timers_.find(timer);
    if (it == timers_.end()) return;
    KillTimer(it->second.window, it->second.id);
    timers_.erase(it);
}

// ---- message loop ----

void Win32Platform::dispatch(MSG& message) {
    const bool wheel = message.message == WM_MOUSEWHEEL;
    if (isKeyboardMessage(message.message) || wheel) {
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        Node* top = readyNode(root);
        const bool programWindow = top && top->kind == Kind::TopLevel;
        if (wheel) {
            if (programWindow && offerWheel(root, message)) return;
        } else {
            if (programWindow && offerKey(message)) return;
            // The hosted control gets its turn at its own keys (Tab inside
            // the page, Ctrl+C, ...), as in-place active objects expect; in
            // the popup windows too.
            if (WebControlPane* pane = WebControlPane::fromWindow(message.hwnd)) {
                if (message.hwnd != pane->window() && pane->translateAccelerator(message)) return;
            }
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool Win32Platform::offerKey(const MSG& message) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    Node* top = readyNode(root);
    if (!top || top->kind != Kind::TopLevel || !sink_) return false;
    const KeyStroke stroke = keyStrokeOf(message);
    return stroke.key != Key::None && sink_->onKey(handleOf(root), stroke);
}

bool Win32Platform::offerWheel(HWND root, const MSG& message) {
    const unsigned modifiers = (GET_KEYSTATE_WPARAM(message.wParam) & (MK_CONTROL | MK_SHIFT)) |
                               ((GetKeyState(VK_MENU) & 0x8000) ? 0x10000u : 0u);
    const int notches = wheel_.add(GET_WHEEL_DELTA_WPARAM(message.wParam), modifiers);
    if (notches == 0) return wheel_.taken();
    if (!sink_) return false;
    const KeyStroke stroke = wheelStrokeOf(message, notches);
    bool taken = false;
    for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
        if (sink_ && sink_->onKey(handleOf(root), stroke)) taken = true;
    }
    wheel_.setTaken(taken);
    return taken;
}

void Win32Platform::pumpOne() {
    MSG message;
    // Input already waiting goes first, then posted callbacks.
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return;
        if (got == 0) return;  // WM_QUIT: the program ends through its own quit, not the platform's
    }
    dispatch(message);
}

void Win32Platform::pumpPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        dispatch(message);
    }
}

void Win32Platform::post(std::function<void()> callback) {
    posted_.push_back(std::move(callback));
    PostMessageW(messageWindow_, kRunPosted, 0, 0);
}

void Win32Platform::runOnePosted() {
    if (posted_.empty()) return;
    std::function<void()> callback = std::move(posted_.front());
    posted_.pop_front();
    if (callback) callback();
}

LRESULT CALLBACK Win32Platform::messageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunPosted && current_) {
        current_->runOnePosted();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace wgs::win32
