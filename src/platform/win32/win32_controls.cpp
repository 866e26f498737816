// Win32Platform's controls: edit boxes, push buttons, the labels it draws
// itself, the focus and edit selections, and the subclass through which every
// control reports characters and the focus.
#include <windows.h>
// The declarations below build on windows.h.
#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "platform/win32/webview2_pane.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1;

HFONT guiFont() {
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The length in GBK bytes of the first `wideCount` characters of `wide`.
int gbkOffset(const std::wstring& wide, int wideCount) {
    if (wideCount <= 0) return wideCount;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(wideCount), wide.size());
    return static_cast<int>(wideToGbk(wide.substr(0, n)).size());
}

// The number of UTF-16 units in the first `gbkCount` bytes of `gbk`.
int wideOffset(const std::string& gbk, int gbkCount) {
    if (gbkCount <= 0) return gbkCount;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(gbkCount), gbk.size());
    return static_cast<int>(gbkToWide(gbk.substr(0, n)).size());
}

}  // namespace

// ---- controls ----

void Win32Platform::registerControl(std::unique_ptr<Node> n) {
    HWND window = n->window;
    SetWindowSubclass(window, &Win32Platform::controlSubclass, kSubclassId, 0);
    n->ready = true;
    nodes_[window] = std::move(n);
}

Handle Win32Platform::createControl(Handle window, const ControlStyle& style) {
    HWND parent = windowOf(window);
    if (!parent) return 0;
    auto n = std::make_unique<Node>();
    n->id = nextControlId_++;
    DWORD ws = WS_CHILD;
    DWORD ex = 0;
    if (style.visible) ws |= WS_VISIBLE;
    if (style.disabled) ws |= WS_DISABLED;
    if (style.tabStop) ws |= WS_TABSTOP;
    const wchar_t* className = kLabelClass;
    switch (style.type) {
        case ControlType::EditBox:
            n->kind = Kind::Edit;
            className = L"EDIT";
            ex |= WS_EX_CLIENTEDGE;
            ws |= ES_AUTOHSCROLL | ES_LEFT;
            break;
        case ControlType::Button:
            n->kind = Kind::Button;
            className = L"BUTTON";
            ws |= (style.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | BS_MULTILINE | BS_CENTER |
                  BS_VCENTER;
            break;
        case ControlType::Label: {
            n->kind = Kind::Label;
            DWORD align = style.hAlign == HAlign::Center  ? DT_CENTER
                          : style.hAlign == HAlign::Right ? DT_RIGHT
                                                          : 0;
            if (style.wordWrap) {
                align |= DT_WORDBREAK;
            } else {
                align |= DT_SINGLELINE;
                align |= style.vAlign == VAlign::Top      ? DT_TOP
                         : style.vAlign == VAlign::Bottom ? DT_BOTTOM
                                                          : DT_VCENTER;
            }
            // A label never takes the focus; it keeps its DrawText flags in GWLP_USERDATA.
            ws &= ~static_cast<DWORD>(WS_TABSTOP);
            HWND label = CreateWindowExW(0, kLabelClass, gbkToWide(style.text).c_str(), ws, style.rect.left,
                                         style.rect.top, style.rect.width, style.rect.height, parent,
                                         reinterpret_cast<HMENU>(n->id), instance_, nullptr);
            if (!label) return 0;
            SetWindowLongPtrW(label, GWLP_USERDATA, static_cast<LONG_PTR>(align | DT_NOPREFIX));
            SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
            n->window = label;
            registerControl(std::move(n));
            return handleOf(label);
        }
    }
    HWND control = CreateWindowExW(ex, className, gbkToWide(style.text).c_str(), ws, style.rect.left,
                                   style.rect.top, style.rect.width, style.rect.height, parent,
                                   reinterpret_cast<HMENU>(n->id), instance_, nullptr);
    if (!control) return 0;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), FALSE);
    if (n->kind == Kind::Edit) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit of our own
    n->window = control;
    registerControl(std::move(n));
    return handleOf(control);
}

void Win32Platform::showControl(Handle control, bool visible) {
    if (HWND w = windowOf(control)) ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
}

void Win32Platform::setControlText(Handle control, const std::string& text) {
    Node* n = node(control);
    if (!n) return;
    ++n->suppressChange;
    SetWindowTextW(n->window, gbkToWide(text).c_str());
    --n->suppressChange;
    if (n->kind == Kind::Label) InvalidateRect(n->window, nullptr, TRUE);
}

std::string Win32Platform::controlText(Handle control) {
    HWND w = windowOf(control);
    return w ? wideToGbk(windowText(w)) : std::string();
}

void Win32Platform::setFocus(Handle control) {
    if (HWND w = windowOf(control)) SetFocus(w);
}

Handle Win32Platform::focusedControl() {
    HWND focus = GetFocus();
    if (!focus) return 0;
    if (Node* n = nodeOf(focus)) return n->kind == Kind::TopLevel ? 0 : handleOf(focus);
    if (WebControlPane* pane = WebControlPane::fromWindow(focus)) {
        if (nodeOf(pane->window())) return handleOf(pane->window());
    }
    if (WebViewPane* pane = WebViewPane::fromWindow(focus)) {
        if (nodeOf(pane->window())) return handleOf(pane->window());
    }
    return 0;
}

void Win32Platform::editSelection(Handle edit, int& start, int& end) {
    start = end = 0;
    Node* n = node(edit);
    if (!n || n->kind != Kind::Edit) return;
    DWORD from = 0, to = 0;
    SendMessageW(n->window, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const std::wstring text = windowText(n->window);
    start = gbkOffset(text, static_cast<int>(from));
    end = gbkOffset(text, static_cast<int>(to));
}

void Win32Platform::setEditSelection(Handle edit, int start, int end) {
    Node* n = node(edit);
    if (!n || n->kind != Kind::Edit) return;
    const std::string text = wideToGbk(windowText(n->window));
    SendMessageW(n->window, EM_SETSEL, static_cast<WPARAM>(wideOffset(text, start)),
                 static_cast<LPARAM>(wideOffset(text, end)));
}

void Win32Platform::clickButton(Handle button) {
    Node* n = node(button);
    if (!n || n->kind != Kind::Button || !IsWindowEnabled(n->window)) return;
    SendMessageW(GetParent(n->window), WM_COMMAND, MAKEWPARAM(n->id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(n->window));
}

// ---- window procedures ----

LRESULT CALLBACK Win32Platform::labelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETFONT:
            SetPropW(window, L"WgsFont", reinterpret_cast<HANDLE>(wParam));
            if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(GetPropW(window, L"WgsFont"));
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            InvalidateRect(window, nullptr, TRUE);
            return result;
        }
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_ERASEBKGND:
            return 1;  // painted with the text, over the parent's background
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT r;
            GetClientRect(window, &r);
            HWND parent = GetParent(window);
            Node* owner = current_ ? current_->nodeOf(parent) : nullptr;
            FillRect(dc, &r, owner ? owner->background : GetSysColorBrush(COLOR_BTNFACE));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, IsWindowEnabled(window) ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
            HGDIOBJ font =
                SelectObject(dc, GetPropW(window, L"WgsFont") ? GetPropW(window, L"WgsFont") : guiFont());
            const std::wstring text = windowText(window);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                      static_cast<UINT>(GetWindowLongPtrW(window, GWLP_USERDATA)));
            SelectObject(dc, font);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_NCDESTROY:
            RemovePropW(window, L"WgsFont");
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Platform::controlSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                UINT_PTR, DWORD_PTR) {
    Win32Platform* self = current_;
    Node* n = self ? self->readyNode(window) : nullptr;
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &Win32Platform::controlSubclass, kSubclassId);
        if (self) self->forget(window);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    if (!n || !self->sink_) return DefSubclassProc(window, message, wParam, lParam);
    const Handle handle = self->handleOf(window);
    switch (message) {
        case WM_CHAR:
            if (n->kind == Kind::Edit) {
                const auto unit = static_cast<wchar_t>(wParam);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    n->highSurrogate = unit;
                    return 0;
                }
                std::uint32_t codePoint = unit;
                if (unit >= 0xDC00 && unit <= 0xDFFF && n->highSurrogate) {
                    codePoint = 0x10000 + ((static_cast<std::uint32_t>(n->highSurrogate) - 0xD800) << 10) +
                                (static_cast<std::uint32_t>(unit) - 0xDC00);
                }
                const wchar_t high = n->highSurrogate;
                n->highSurrogate = 0;
                if (!self->sink_->onAcceptChar(handle, codePoint)) return 0;
                if (codePoint >= 0x10000) DefSubclassProc(window, message, static_cast<WPARAM>(high), lParam);
            }
            break;
        case WM_SETFOCUS: {
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            if (self->sink_) self->sink_->onFocusGained(handle);
            return result;
        }
        case WM_KILLFOCUS: {
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            // The pane hands its focus on to the control inside it; that is
            // not the focus leaving the pane.
            if (n->kind == Kind::Browser && wParam && IsChild(window, reinterpret_cast<HWND>(wParam)))
                return result;
            if (self->sink_) self->sink_->onFocusLost(handle);
            return result;
        }
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace wgs::win32
