#include "platform/win32/win32_keys.h"

namespace wgs::win32 {
namespace {

constexpr UINT kKeepKeyboardState = 0x4;  // ToUnicodeEx: leave a pending dead key alone

bool held(int virtualKey) {
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

// The character the key types on the thread's keyboard layout with only
// Shift (or nothing) held; 0 for none, or for a dead key waiting for a letter.
std::uint32_t typedCharacter(UINT virtualKey, UINT scanCode, bool shift) {
    const UINT plain = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR);
    if (plain == 0 || (plain & 0x80000000u) != 0) return 0;
    BYTE state[256] = {};
    if (shift) state[VK_SHIFT] = 0x80;
    wchar_t typed[4] = {};
    const int n =
        ToUnicodeEx(virtualKey, scanCode, state, typed, 4, kKeepKeyboardState, GetKeyboardLayout(0));
    if (n != 1) return 0;
    return typed[0];
}

std::uint32_t upperCase(std::uint32_t ch) {
    wchar_t one[2] = {static_cast<wchar_t>(ch), 0};
    CharUpperW(one);
    return one[0];
}

}  // namespace

KeyStroke keyStrokeOf(const MSG& message) {
    KeyStroke stroke;
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return stroke;
    stroke.shift = held(VK_SHIFT);
    stroke.ctrl = held(VK_CONTROL);
    stroke.alt = (message.lParam & (1 << 29)) != 0;
    const auto vk = static_cast<UINT>(message.wParam);
    switch (vk) {
        case VK_TAB:
            stroke.key = Key::Tab;
            return stroke;
        case VK_RETURN:
            stroke.key = Key::Enter;
            return stroke;
        case VK_ESCAPE:
            stroke.key = Key::Escape;
            return stroke;
        case VK_SPACE:
            stroke.key = Key::Space;
            return stroke;
        case VK_BACK:
            stroke.key = Key::Backspace;
            return stroke;
        case VK_INSERT:
            stroke.key = Key::Insert;
            return stroke;
        case VK_DELETE:
            stroke.key = Key::Delete;
            return stroke;
        default:
            break;
    }
    if (vk >= VK_F1 && vk <= VK_F12) {
        stroke.key = static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(vk - VK_F1));
        return stroke;
    }
    // Without Ctrl, typed text reaches edit boxes and the page as characters instead.
    if (!stroke.ctrl) return stroke;
    if (vk >= 'A' && vk <= 'Z') {
        stroke.key = Key::Char;
        stroke.ch = vk;
        return stroke;
    }
    std::uint32_t ch = 0;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        ch = '0' + (vk - VK_NUMPAD0);
    } else if (vk == VK_ADD) {
        ch = '+';
    } else if (vk == VK_SUBTRACT) {
        ch = '-';
    } else if (vk == VK_MULTIPLY) {
        ch = '*';
    } else if (vk == VK_DIVIDE) {
        ch = '/';
    } else {
        const UINT scanCode = (static_cast<UINT>(message.lParam) >> 16) & 0x1ff;
        ch = typedCharacter(vk, scanCode, stroke.shift);
    }
    if (ch < 0x20 || ch == 0x7f) return stroke;
    stroke.key = Key::Char;
    if (IsCharAlphaW(static_cast<wchar_t>(ch))) {
        stroke.ch = upperCase(ch);
    } else {
        // The Shift that only chose the character is no modifier of its own.
        stroke.ch = ch;
        stroke.shift = false;
    }
    return stroke;
}

KeyStroke wheelStrokeOf(const MSG& message, int notches) {
    KeyStroke stroke;
    if (message.message != WM_MOUSEWHEEL || notches == 0) return stroke;
    const WORD keys = GET_KEYSTATE_WPARAM(message.wParam);
    stroke.key = notches > 0 ? Key::WheelUp : Key::WheelDown;
    stroke.ctrl = (keys & MK_CONTROL) != 0;
    stroke.shift = (keys & MK_SHIFT) != 0;
    stroke.alt = held(VK_MENU);
    return stroke;
}

int WheelNotches::add(int delta, unsigned modifiers) {
    if (delta == 0) return 0;
    const int direction = delta > 0 ? 1 : -1;
    if (modifiers != modifiers_ || direction != direction_) {
        pending_ = 0;
        taken_ = false;
    }
    modifiers_ = modifiers;
    direction_ = direction;
    pending_ += delta;
    const int notches = pending_ / WHEEL_DELTA;
    pending_ -= notches * WHEEL_DELTA;
    return notches;
}

}  // namespace wgs::win32
