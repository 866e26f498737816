// What the rooms of Win32Platform share besides the class itself: the window
// classes it registers, the tag of its timer handles and two small helpers.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace wgs::win32 {

inline constexpr wchar_t kTopLevelClass[] = L"WgsWindow";
inline constexpr wchar_t kLabelClass[] = L"WgsLabel";
// Timer handles carry this bit, which no window handle has.
inline constexpr Handle kTimerTag = Handle(1) << 62;

inline Rect rectOf(const RECT& r) {
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

}  // namespace wgs::win32
