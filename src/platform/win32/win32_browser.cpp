#include "platform/win32/win32_browser.h"

#include <exdisp.h>

#include <utility>

#include "platform/win32/browser_site.h"
#include "platform/win32/page_policy.h"
#include "platform/win32/win32_popups.h"

namespace wgs::win32 {
namespace {

// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
const IID kIidWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

const wchar_t kPaneClass[] = L"WgsBrowserPane";
const wchar_t kControlClass[] = L"WgsBrowserControl";
constexpr int kControlId = 0xE900;

WebControlPane::CommandObserver& commandObserver() {
    static WebControlPane::CommandObserver observer;
    return observer;
}

IUnknown* identityOf(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    return identity;
}

}  // namespace

bool WebControlPane::registerClasses(HINSTANCE instance) {
    WNDCLASSEXW pane{};
    pane.cbSize = sizeof pane;
    pane.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    pane.lpfnWndProc = &WebControlPane::paneProc;
    pane.hInstance = instance;
    pane.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    pane.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    pane.lpszClassName = kPaneClass;
    WNDCLASSEXW control = pane;
    control.lpfnWndProc = &WebControlPane::controlProc;
    control.lpszClassName = kControlClass;
    const bool panes = RegisterClassExW(&pane) != 0 && RegisterClassExW(&control) != 0;
    return PopupWindow::registerClass(instance) && panes;
}

void WebControlPane::observeCommands(CommandObserver observer) {
    commandObserver() = std::move(observer);
}

WebControlPane* WebControlPane::create(HINSTANCE instance, HWND parent, const Rect& rect, DWORD styles,
                                       const BrowserSettings& settings) {
    auto* pane = new WebControlPane();
    pane->instance_ = instance;
    pane->settings_ = settings;
    pane->pane_ = CreateWindowExW(0, kPaneClass, L"", styles | WS_CHILD | WS_CLIPSIBLINGS, rect.left,
                                  rect.top, rect.width, rect.height, parent, nullptr, instance, pane);
    if (!pane->pane_) {
        delete pane;
        return nullptr;
    }
    pane->keeper_.attach(pane->pane_, [pane](const std::wstring& address) { pane->load(address); });
    RECT client{};
    GetClientRect(pane->pane_, &client);
    pane->control_ = CreateWindowExW(
        0, kControlClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom,
        pane->pane_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)), instance, pane);
    if (!pane->control_ || !pane->embed()) {
        // Destroying the pane's window releases whatever was made and frees the pane.
        DestroyWindow(pane->pane_);
        return nullptr;
    }
    return pane;
}

bool WebControlPane::embed() {
    site_ = new BrowserSite(control_, DownloadFunctions::system());
    if (FAILED(CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object_)))) {
        object_ = nullptr;
        return false;
    }
    identity_ = identityOf(object_);
    // Before the control is in place, so that no event of its first steps is missed.
    events_ = BrowserEvents::connect(object_, this);
    object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    RECT client{};
    GetClientRect(control_, &client);
    object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, control_,
                    &client);
    if (FAILED(object_->QueryInterface(kIidWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
        browser_ = nullptr;
        return false;
    }
    browser_->put_Offline(settings_.offline ? VARIANT_TRUE : VARIANT_FALSE);
    browser_->put_Silent(settings_.silent ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT level;
    VariantInit(&level);
    level.vt = VT_I4;
    level.lVal = settings_.textSize;
    exec(OLECMDID_ZOOM, &level);
    return true;
}

void WebControlPane::release() {
    keeper_.stop();
    if (events_) {
        events_->disconnect();
        events_->Release();
        events_ = nullptr;
    }
    if (browser_) {
        browser_->Release();
        browser_ = nullptr;
    }
    if (object_) {
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->InPlaceDeactivate();
            inPlace->Release();
        }
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
        object_->Release();
        object_ = nullptr;
    }
    if (identity_) {
        identity_->Release();
        identity_ = nullptr;
    }
    if (site_) {
        site_->detach();
        site_->Release();
        site_ = nullptr;
    }
    if (control_ && IsWindow(control_)) DestroyWindow(control_);
    control_ = nullptr;
}

WebControlPane* WebControlPane::fromWindow(HWND window) {
    for (HWND w = window; w; w = GetParent(w)) {
        wchar_t name[32];
        if (GetClassNameW(w, name, 32) && lstrcmpW(name, kPaneClass) == 0) {
            return reinterpret_cast<WebControlPane*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        }
        if (!(GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

IDispatch* WebControlPane::dispatch() const {
    return browser_;
}

IOleClientSite* WebControlPane::clientSite() const {
    return site_;
}

// ---- navigation

void WebControlPane::navigate(const std::wstring& address) {
    keeper_.programNavigated();
    load(address);
}

void WebControlPane::refresh() {
    // While our outage page stands in for the game, a reload means the game.
    const std::wstring waitingFor = keeper_.standingInFor();
    keeper_.programNavigated();
    if (!waitingFor.empty()) {
        load(waitingFor);
    } else if (browser_) {
        browser_->Refresh();
    }
}

void WebControlPane::load(const std::wstring& address) {
    if (!browser_) return;
    lastLoad_ = address;
    BSTR url = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    VARIANT flags, target, postData, headers;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    VariantInit(&target);
    target.vt = VT_BSTR;
    target.bstrVal = nullptr;
    VariantInit(&postData);
    VariantInit(&headers);
    headers.vt = VT_BSTR;
    headers.bstrVal = nullptr;
    browser_->Navigate(url, &flags, &target, &postData, &headers);
    SysFreeString(url);
}

std::wstring WebControlPane::location() {
    if (!browser_) return std::wstring();
    BSTR url = nullptr;
    std::wstring result;
    if (SUCCEEDED(browser_->get_LocationURL(&url)) && url) result.assign(url, SysStringLen(url));
    SysFreeString(url);
    return result;
}

bool WebControlPane::isTopLevel(IDispatch* frame) const {
    IUnknown* identity = identityOf(frame);
    const bool same = identity && identity == identity_;
    if (identity) identity->Release();
    return same;
}

// ---- commands

void WebControlPane::setZoom(int percent) {
    zoom_ = percent;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = percent;
    // Without a page yet the command fails; each new page gets it again.
    exec(OLECMDID_OPTICAL_ZOOM, &value);
}

HRESULT WebControlPane::exec(DWORD command, VARIANT* argument) {
    HRESULT result = E_FAIL;
    if (browser_) {
        result =
            browser_->ExecWB(static_cast<OLECMDID>(command), OLECMDEXECOPT_DONTPROMPTUSER, argument, nullptr);
    }
    if (commandObserver()) commandObserver()(command, argument, result);
    return result;
}

bool WebControlPane::translateAccelerator(MSG& message) {
    IOleInPlaceActiveObject* active = site_ ? site_->active() : nullptr;
    if (active) return active->TranslateAccelerator(&message) == S_OK;
    if (!object_) return false;
    IOleInPlaceActiveObject* object = nullptr;
    if (FAILED(object_->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&object))))
        return false;
    const bool taken = object->TranslateAccelerator(&message) == S_OK;
    object->Release();
    return taken;
}

// ---- the control's events

void WebControlPane::onNewWindow(const std::wstring& address, bool& cancel, IDispatch*& newWindow) {
    if (cancel) return;
    WebControlPane* pane = PopupWindow::openFor(pane_, instance_, settings_, address);
    if (!pane || !pane->browser_) {
        cancel = true;
        return;
    }
    // Target names of later requests find the new window.
    pane->browser_->put_RegisterAsBrowser(VARIANT_TRUE);
    newWindow = pane->browser_;
    newWindow->AddRef();
}

void WebControlPane::onBeforeNavigate(IDispatch* frame, const std::wstring& address, bool& cancel) {
    if (!loadsInPane(address)) {
        cancel = true;
        return;
    }
    if (isTopLevel(frame)) keeper_.beforeNavigate(address);
}

void WebControlPane::onNavigateError(IDispatch* frame, const std::wstring& address, long status,
                                     bool& cancel) {
    if (isTopLevel(frame) && keeper_.navigateError(address, status)) cancel = true;
}

void WebControlPane::onNavigateComplete(IDispatch* frame, const std::wstring&) {
    if (isTopLevel(frame) && zoom_ != 100) setZoom(zoom_);
}

void WebControlPane::onDocumentComplete(IDispatch* frame, const std::wstring& address) {
    if (isTopLevel(frame)) keeper_.documentComplete(address);
}

void WebControlPane::onTitleChange(const std::wstring& title) {
    PopupWindow::showTitle(pane_, title);
}

void WebControlPane::onWindowClosing(bool& cancel) {
    // The control never closes by itself: a popup window closes around it,
    // after this event has returned; a window of the program stays.
    cancel = true;
    PopupWindow::closeAround(pane_);
}

void WebControlPane::onClientToHostWindow(long& width, long& height) {
    PopupWindow::hostSize(pane_, width, height);
}

void WebControlPane::onWindowSet(Edge edge, long value) {
    PopupWindow::setEdge(pane_, edge, value);
}

// ---- window procedures

LRESULT CALLBACK WebControlPane::paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* pane = reinterpret_cast<WebControlPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The retry's timer and its posted message.
    if (pane && pane->keeper_.handleMessage(message, wParam)) return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_SIZE: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            if (pane && pane->control_ && IsWindow(pane->control_)) {
                RECT client{};
                GetClientRect(window, &client);
                SetWindowPos(pane->control_, nullptr, 0, 0, client.right, client.bottom,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return result;
        }
        case WM_SETFOCUS: {
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            if (pane && pane->control_ && IsWindow(pane->control_)) SetFocus(pane->control_);
            return result;
        }
        case WM_DESTROY:
            if (pane) pane->release();
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // A window that failed during its creation is freed by create().
            if (pane && pane->pane_) delete pane;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK WebControlPane::controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<WebControlPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_SIZE:
            if (pane && pane->object_) {
                IOleInPlaceObject* inPlace = nullptr;
                if (SUCCEEDED(pane->object_->QueryInterface(IID_IOleInPlaceObject,
                                                            reinterpret_cast<void**>(&inPlace)))) {
                    RECT client{};
                    GetClientRect(window, &client);
                    inPlace->SetObjectRects(&client, &client);
                    inPlace->Release();
                }
            }
            break;
        case WM_SETFOCUS:
            // The control's own window takes the keys; without one (nothing
            // in-place active yet) ask the control to take the focus itself.
            if (pane && pane->object_ && !pane->activating_) {
                HWND inner = GetWindow(window, GW_CHILD);
                if (inner) {
                    SetFocus(inner);
                } else {
                    pane->activating_ = true;
                    RECT client{};
                    GetClientRect(window, &client);
                    pane->object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr,
                                          static_cast<IOleClientSite*>(pane->site_), 0, window, &client);
                    pane->activating_ = false;
                }
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace wgs::win32
