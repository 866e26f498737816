/*
 * Hosts the WebBrowser ActiveX control in a pair of child windows: an outer pane window and an
 * inner control window that fills it, both carrying their BrowserPane in GWLP_USERDATA. create
 * makes both windows, and embed creates the control, gives it a BrowserSite, activates it in place
 * in the inner window and applies the offline, silent and text-size settings. BrowserSite answers
 * the control's container callbacks and keeps the in-place active object used for keyboard
 * accelerators. Destroying the outer window drives the teardown: WM_DESTROY releases the control
 * and site, and WM_NCDESTROY frees the pane. Every command sent through exec is also reported to
 * one process-wide observer.
 */
#include "platform/win32/browser_host.h"

#include <exdisp.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <oleidl.h>

#include <utility>

namespace wgs::win32 {
namespace {

// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID kClsidWebBrowser = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
const IID kIidWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

// fromWindow compares class names against kPaneClass to find the pane from any window inside it.
const wchar_t kPaneClass[] = L"WgsBrowserPane";
const wchar_t kControlClass[] = L"WgsBrowserControl";
// Child identifier given to the inner control window.
constexpr int kControlId = 0xE900;

// A function-local static shared by every pane; observeCommands replaces it for all of them at
// once.
BrowserPane::CommandObserver& commandObserver() {
    static BrowserPane::CommandObserver observer;
    return observer;
}

}  // namespace

// The container side of the WebBrowser control. One object serves as client
// site, in-place site, in-place frame and host UI handler; the control asks
// for each through QueryInterface.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDocHostUIHandler {
public:
    // Starts with one reference, which the pane holds in site_; control_ is the inner window that
    // the control is placed in.
    explicit BrowserSite(HWND control) : control_(control) {}

    // Called by the pane before its last Release. With control_ null, GetWindow fails and
    // CanInPlaceActivate refuses, and the active object's reference is dropped, so callbacks that
    // arrive during teardown find nothing to act on.
    void detach() {
        control_ = nullptr;
        setActive(nullptr);
    }
    IOleInPlaceActiveObject* active() const { return active_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Each interface is served by the base class that derives from it: IOleWindow through the
        // in-place site and IOleInPlaceUIWindow through the frame. Both bases share the single
        // GetWindow of this one object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
            *out = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
            *out = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
            *out = static_cast<IOleInPlaceFrame*>(this);
        } else if (IsEqualIID(iid, IID_IDocHostUIHandler)) {
            *out = static_cast<IDocHostUIHandler*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = control_;
        return control_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return control_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // Hands out this object as the frame with an added reference, and gives no separate document
    // window. The inner window's client area serves as both position and clip, and the frame
    // window is its top-level ancestor. No accelerator table is offered.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (frame) {
            *frame = static_cast<IOleInPlaceFrame*>(this);
            AddRef();
        }
        if (document) *document = nullptr;
        RECT area{};
        if (control_) GetClientRect(control_, &area);
        if (position) *position = area;
        if (clip) *clip = area;
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = control_ ? GetAncestor(control_, GA_ROOT) : nullptr;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    // The control reports its active object here, or null when it deactivates;
    // translateAccelerator tries this object first.
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
        setActive(object);
        return S_OK;
    }

    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
    // S_FALSE: the host takes no keys of its own.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler: the control's own behaviour everywhere, with the
    // visual style of the rest of the program.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
        // S_FALSE lets the control show its own context menu.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        // Only the theme flag is set, so page controls are drawn in the system's visual style.
        info->dwFlags = DOCHOSTUIFLAG_THEME;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override {
        // S_FALSE lets the control show its own UI.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target) *target = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** dispatch) override {
        if (dispatch) *dispatch = nullptr;
        // No object is exposed to the page as window.external.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

private:
    // Private, so deletion happens only through Release reaching zero.
    ~BrowserSite() { setActive(nullptr); }
    // Adds the new reference before releasing the old one, so passing the object already held does
    // not free it in between.
    void setActive(IOleInPlaceActiveObject* object) {
        if (object) object->AddRef();
        if (active_) active_->Release();
        active_ = object;
    }

    ULONG references_ = 1;
    HWND control_;
    IOleInPlaceActiveObject* active_ = nullptr;
};

// The control class copies the pane class and changes only its procedure and name. Both
// registrations must succeed, and a second call fails because the class names already exist.
bool BrowserPane::registerClasses(HINSTANCE instance) {
    WNDCLASSEXW pane{};
    pane.cbSize = sizeof pane;
    pane.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    pane.lpfnWndProc = &BrowserPane::paneProc;
    pane.hInstance = instance;
    pane.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    pane.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    pane.lpszClassName = kPaneClass;
    WNDCLASSEXW control = pane;
    control.lpfnWndProc = &BrowserPane::controlProc;
    control.lpszClassName = kControlClass;
    return RegisterClassExW(&pane) != 0 && RegisterClassExW(&control) != 0;
}

// The pane is passed as creation data, so each window's WM_NCCREATE stores it in GWLP_USERDATA.
BrowserPane* BrowserPane::create(HINSTANCE instance, HWND parent, const Rect& rect, DWORD styles,
                                 const BrowserSettings& settings) {
    auto* pane = new BrowserPane();
    pane->pane_ = CreateWindowExW(0, kPaneClass, L"", styles | WS_CHILD | WS_CLIPSIBLINGS, rect.left,
                                  rect.top, rect.width, rect.height, parent, nullptr, instance, pane);
    // pane_ is still null at this point, so the pane's WM_NCDESTROY did not free it and it is
    // deleted here.
    if (!pane->pane_) {
        delete pane;
        return nullptr;
    }
    RECT client{};
    GetClientRect(pane->pane_, &client);
    // The inner window fills the pane's client area from its origin, and paneProc keeps it at that
    // size.
    pane->control_ = CreateWindowExW(
        0, kControlClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right, client.bottom,
        pane->pane_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)), instance, pane);
    if (!pane->control_ || !pane->embed(settings)) {
        // Destroying the pane's window releases whatever was made and frees the pane.
        DestroyWindow(pane->pane_);
        return nullptr;
    }
    return pane;
}

// site_ is set before anything can fail, so release() frees it on every path.
bool BrowserPane::embed(const BrowserSettings& settings) {
    site_ = new BrowserSite(control_);
    if (FAILED(CoCreateInstance(kClsidWebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object_)))) {
        object_ = nullptr;
        return false;
    }
    // The client site must be set before the in-place verb, because that verb calls back into the
    // site for the window and its rectangle.
    object_->SetClientSite(static_cast<IOleClientSite*>(site_));
    RECT client{};
    GetClientRect(control_, &client);
    object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, control_,
                    &client);
    // IWebBrowser2 is queried once the control is active; without it embed fails.
    if (FAILED(object_->QueryInterface(kIidWebBrowser2, reinterpret_cast<void**>(&browser_)))) {
        browser_ = nullptr;
        return false;
    }
    browser_->put_Offline(settings.offline ? VARIANT_TRUE : VARIANT_FALSE);
    browser_->put_Silent(settings.silent ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT level;
    VariantInit(&level);
    level.vt = VT_I4;
    level.lVal = settings.textSize;
    // The zoom goes through exec, so the observer also sees the initial text size; its result does
    // not affect embed's return value.
    exec(OLECMDID_ZOOM, &level);
    return true;
}

// Every member is nulled once released, so a second call does nothing. The order matters: the
// browser interface goes first, then in-place deactivation, Close and clearing the client site so
// the control lets go of the site, and only then the site itself.
void BrowserPane::release() {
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
    if (site_) {
        // The site is detached before its reference is dropped, because the control may still hold
        // references to it.
        site_->detach();
        site_->Release();
        site_ = nullptr;
    }
    // IsWindow guards against an inner window that is already gone.
    if (control_ && IsWindow(control_)) DestroyWindow(control_);
    control_ = nullptr;
}

// Walks from window up through its parents to the first window of the pane class. It stops at a
// window without WS_CHILD, because GetParent would return that window's owner and the walk would
// leave the window tree.
BrowserPane* BrowserPane::fromWindow(HWND window) {
    for (HWND w = window; w; w = GetParent(w)) {
        // 32 characters hold the pane class name and its terminator; a longer name is cut short
        // and cannot match.
        wchar_t name[32];
        if (GetClassNameW(w, name, 32) && lstrcmpW(name, kPaneClass) == 0) {
            return reinterpret_cast<BrowserPane*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        }
        if (!(GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

void BrowserPane::navigate(const std::wstring& address) {
    if (!browser_) return;
    // A counted BSTR passes the address at its full length, and it is freed after Navigate
    // returns.
    BSTR url = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    // flags is 0, target and headers are null BSTRs, which count as empty strings, and the post
    // data is left empty.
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

// Returns empty when there is no browser or the URL cannot be read; SysFreeString accepts a null
// BSTR.
std::wstring BrowserPane::location() {
    if (!browser_) return std::wstring();
    BSTR url = nullptr;
    std::wstring result;
    if (SUCCEEDED(browser_->get_LocationURL(&url)) && url) result.assign(url, SysStringLen(url));
    SysFreeString(url);
    return result;
}

void BrowserPane::refresh() {
    if (browser_) browser_->Refresh();
}

void BrowserPane::observeCommands(CommandObserver observer) {
    commandObserver() = std::move(observer);
}

void BrowserPane::setZoom(int percent) {
    // zoom_ is stored whatever the command's result.
    zoom_ = percent;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = percent;
    exec(OLECMDID_OPTICAL_ZOOM, &value);
}

// Returns E_FAIL when there is no browser; the observer is still called in that case, with that
// result.
HRESULT BrowserPane::exec(DWORD command, VARIANT* argument) {
    HRESULT result = E_FAIL;
    if (browser_) {
        result =
            browser_->ExecWB(static_cast<OLECMDID>(command), OLECMDEXECOPT_DONTPROMPTUSER, argument, nullptr);
    }
    if (commandObserver()) commandObserver()(command, argument, result);
    return result;
}

// Returns true only when the control takes the message (S_OK). The active object reported through
// SetActiveObject comes first; without one, the control object is queried directly.
bool BrowserPane::translateAccelerator(MSG& message) {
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

LRESULT CALLBACK BrowserPane::paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // pane is read before the switch, so during WM_NCCREATE it is still null, and later messages
    // see the stored pointer.
    auto* pane = reinterpret_cast<BrowserPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_SIZE: {
            // DefWindowProc runs first, then the inner window is sized to the new client area; the
            // inner window's own WM_SIZE then resizes the control.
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
            // Focus is passed on to the inner window, and its WM_SETFOCUS hands it to the control.
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            if (pane && pane->control_ && IsWindow(pane->control_)) SetFocus(pane->control_);
            return result;
        }
        // Child windows still exist at WM_DESTROY, so the control is released while its window is
        // valid.
        case WM_DESTROY:
            if (pane) pane->release();
            break;
        case WM_NCDESTROY:
            // User data is cleared so that any later message finds no pane.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // A window that failed during its creation is freed by create().
            if (pane && pane->pane_) delete pane;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK BrowserPane::controlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pane is stored at WM_NCCREATE before it is read, so this message already sees it, unlike
    // in paneProc.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* pane = reinterpret_cast<BrowserPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_SIZE:
            // Keeps the control's object and clip rectangles equal to this window's client area.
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
                // The first child window is the control's own window once it is in place.
                HWND inner = GetWindow(window, GW_CHILD);
                if (inner) {
                    SetFocus(inner);
                } else {
                    // activating_ blocks re-entry while DoVerb runs, since UI activation can move
                    // focus back to this window and send WM_SETFOCUS again.
                    pane->activating_ = true;
                    RECT client{};
                    GetClientRect(window, &client);
                    pane->object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr,
                                          static_cast<IOleClientSite*>(pane->site_), 0, window, &client);
                    pane->activating_ = false;
                }
            }
            // Returns without DefWindowProc once focus is handled here.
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
