#include "platform/win32/win32_popups.h"

#include "platform/win32/page_policy.h"
#include "platform/win32/win32_browser.h"

namespace wgs::win32 {
namespace {

const wchar_t kPopupClass[] = L"WgsPopup";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Owned, yet with a taskbar button of its own.
constexpr DWORD kExStyle = WS_EX_APPWINDOW;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kSmallestPopup = 100;

HWND paneOf(HWND popup) {
    return reinterpret_cast<HWND>(GetWindowLongPtrW(popup, GWLP_USERDATA));
}

LRESULT CALLBACK popupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            HWND pane = paneOf(window);
            if (pane && IsWindow(pane)) {
                RECT client{};
                GetClientRect(window, &client);
                SetWindowPos(pane, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_SETFOCUS: {
            HWND pane = paneOf(window);
            if (pane && IsWindow(pane)) SetFocus(pane);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool PopupWindow::registerClass(HINSTANCE instance) {
    WNDCLASSEXW popup{};
    popup.cbSize = sizeof popup;
    popup.style = CS_DBLCLKS;
    popup.lpfnWndProc = &popupProc;
    popup.hInstance = instance;
    popup.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!popup.hIcon) popup.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    popup.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    popup.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    popup.lpszClassName = kPopupClass;
    return RegisterClassExW(&popup) != 0;
}

WebControlPane* PopupWindow::open(HINSTANCE instance, HWND owner, const BrowserSettings& settings,
                                  const std::wstring& caption) {
    WebControlPane* pane = nullptr;
    openWith(instance, owner, caption, [&](HWND window, const RECT& client) -> HWND {
        pane = WebControlPane::create(instance, window, Rect{0, 0, client.right, client.bottom},
                                      WS_VISIBLE | WS_TABSTOP, settings);
        return pane ? pane->window() : nullptr;
    });
    return pane;
}

HWND PopupWindow::openWith(HINSTANCE instance, HWND owner, const std::wstring& caption,
                           const std::function<HWND(HWND window, const RECT& client)>& makePane) {
    HWND window = CreateWindowExW(kExStyle, kPopupClass, caption.c_str(), kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, kWidth, kHeight, owner, nullptr, instance, nullptr);
    if (!window) return nullptr;
    RECT client{};
    GetClientRect(window, &client);
    HWND pane = makePane(window, client);
    if (!pane) {
        DestroyWindow(window);
        return nullptr;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

bool PopupWindow::isPopup(HWND window) {
    wchar_t name[32] = {};
    return window && GetClassNameW(window, name, 32) && lstrcmpW(name, kPopupClass) == 0;
}

SIZE PopupWindow::outerSize(long width, long height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND PopupWindow::around(HWND pane) {
    HWND root = pane ? GetAncestor(pane, GA_ROOT) : nullptr;
    return isPopup(root) ? root : nullptr;
}

WebControlPane* PopupWindow::openFor(HWND pane, HINSTANCE instance, const BrowserSettings& settings,
                                     const std::wstring& address) {
    if (!opensInPopupWindow(address)) return nullptr;
    HWND popup = around(pane);
    HWND owner = popup ? GetWindow(popup, GW_OWNER) : GetAncestor(pane, GA_ROOT);
    return open(instance, owner, settings, address);
}

void PopupWindow::showTitle(HWND pane, const std::wstring& title) {
    if (HWND popup = around(pane)) SetWindowTextW(popup, title.c_str());
}

void PopupWindow::closeAround(HWND pane) {
    if (HWND popup = around(pane)) PostMessageW(popup, WM_CLOSE, 0, 0);
}

void PopupWindow::hostSize(HWND pane, long& width, long& height) {
    if (!around(pane)) return;
    const SIZE outer = outerSize(width, height);
    width = outer.cx;
    height = outer.cy;
}

void PopupWindow::setEdge(HWND pane, BrowserEventListener::Edge edge, long value) {
    HWND popup = around(pane);
    if (!popup) return;  // the page does not move or size a window of the program
    RECT r{};
    GetWindowRect(popup, &r);
    long left = r.left, top = r.top, width = r.right - r.left, height = r.bottom - r.top;
    switch (edge) {
        case BrowserEventListener::Edge::Left:
            left = value;
            break;
        case BrowserEventListener::Edge::Top:
            top = value;
            break;
        case BrowserEventListener::Edge::Width:
            width = value < kSmallestPopup ? kSmallestPopup : value;
            break;
        case BrowserEventListener::Edge::Height:
            height = value < kSmallestPopup ? kSmallestPopup : value;
            break;
    }
    SetWindowPos(popup, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace wgs::win32
