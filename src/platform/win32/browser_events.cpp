/*
 * Turns the WebBrowser control's DWebBrowserEvents2 dispatch calls into typed calls on a
 * BrowserEventListener. connect finds the control's connection point for that event interface and
 * advises a new BrowserEvents sink on it. The control then calls Invoke, which unpacks DISPPARAMS
 * through Arguments and routes each handled DISPID to one listener method. Cancel flags passed by
 * reference are wrapped in CancelFlag, so the listener works with a plain bool that is written
 * back when the case ends. disconnect clears the listener and unadvises, after which Invoke does
 * nothing, and the sink lives until its last reference is released.
 */
#include "platform/win32/browser_events.h"

#include <exdispid.h>

namespace wgs::win32 {
namespace {

// {34A715A0-6587-11D0-924A-0020AFC7AC4D}
const IID kDiidWebBrowserEvents2 = {
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

// The parameters of an event in the order of its declaration (DISPPARAMS
// holds them last first); a variant passed by reference is followed.
class Arguments {
public:
    explicit Arguments(const DISPPARAMS* p) : p_(p) {}
    UINT count() const { return p_ ? p_->cArgs : 0; }

    // Reverses the index: with cArgs 5, i 0 reads rgvarg[4] and i 4 reads rgvarg[0]. It then
    // follows variants passed by reference until another type is reached. An out-of-range index or
    // a null DISPPARAMS gives null.
    const VARIANT* at(UINT i) const {
        if (i >= count()) return nullptr;
        const VARIANT* v = &p_->rgvarg[count() - 1 - i];
        while (v && V_VT(v) == (VT_VARIANT | VT_BYREF)) v = V_VARIANTREF(v);
        return v;
    }
    // Accepts a BSTR by value or by reference; any other type, or a null BSTR, gives an empty
    // string. SysStringLen keeps the full length, embedded nulls included.
    std::wstring text(UINT i) const {
        const VARIANT* v = at(i);
        BSTR s = nullptr;
        if (v && V_VT(v) == VT_BSTR) s = V_BSTR(v);
        if (v && V_VT(v) == (VT_BSTR | VT_BYREF) && V_BSTRREF(v)) s = *V_BSTRREF(v);
        return s ? std::wstring(s, SysStringLen(s)) : std::wstring();
    }
    // Reads signed or unsigned 32-bit integers by value or by reference; any other type, or a null
    // reference, reads as 0.
    long number(UINT i) const {
        const VARIANT* v = at(i);
        if (!v) return 0;
        switch (V_VT(v)) {
            case VT_I4:
            case VT_INT:
                return V_I4(v);
            case VT_UI4:
            case VT_UINT:
                return static_cast<long>(V_UI4(v));
            case VT_I4 | VT_BYREF:
            case VT_INT | VT_BYREF:
                return V_I4REF(v) ? *V_I4REF(v) : 0;
            case VT_UI4 | VT_BYREF:
            case VT_UINT | VT_BYREF:
                return V_UI4REF(v) ? static_cast<long>(*V_UI4REF(v)) : 0;
            default:
                return 0;
        }
    }
    // Only a VT_I4 passed by reference is returned here; every other type gives null.
    long* numberRef(UINT i) const {
        const VARIANT* v = at(i);
        return v && V_VT(v) == (VT_I4 | VT_BYREF) ? V_I4REF(v) : nullptr;
    }
    VARIANT_BOOL* flagRef(UINT i) const {
        const VARIANT* v = at(i);
        return v && V_VT(v) == (VT_BOOL | VT_BYREF) ? V_BOOLREF(v) : nullptr;
    }
    IDispatch* object(UINT i) const {
        const VARIANT* v = at(i);
        if (v && V_VT(v) == VT_DISPATCH) return V_DISPATCH(v);
        if (v && V_VT(v) == (VT_DISPATCH | VT_BYREF) && V_DISPATCHREF(v)) return *V_DISPATCHREF(v);
        return nullptr;
    }
    IDispatch** objectRef(UINT i) const {
        const VARIANT* v = at(i);
        return v && V_VT(v) == (VT_DISPATCH | VT_BYREF) ? V_DISPATCHREF(v) : nullptr;
    }

private:
    const DISPPARAMS* p_;
};

// A cancel flag passed by reference: read in, written back out.
class CancelFlag {
public:
    // Starts from the caller's value, so the listener sees a cancel that is already set; with no
    // flag the value starts false and is never written back.
    explicit CancelFlag(VARIANT_BOOL* flag) : flag_(flag), value_(flag && *flag != VARIANT_FALSE) {}
    // Runs when the case's block ends, which comes before Invoke's closing Release.
    ~CancelFlag() {
        if (flag_) *flag_ = value_ ? VARIANT_TRUE : VARIANT_FALSE;
    }
    bool& value() { return value_; }

private:
    VARIANT_BOOL* flag_;
    bool value_;
};

}  // namespace

// Returns null for a null control or listener, for a control without a connection point container,
// or when there is no point for the event interface.
BrowserEvents* BrowserEvents::connect(IUnknown* control, BrowserEventListener* listener) {
    if (!control || !listener) return nullptr;
    IConnectionPointContainer* container = nullptr;
    if (FAILED(
            control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        !container)
        return nullptr;
    IConnectionPoint* point = nullptr;
    const HRESULT found = container->FindConnectionPoint(kDiidWebBrowserEvents2, &point);
    container->Release();
    if (FAILED(found) || !point) return nullptr;
    // The sink starts with one reference; Advise takes the connection point's own.
    auto* events = new BrowserEvents(listener);
    if (FAILED(point->Advise(static_cast<IDispatch*>(events), &events->cookie_))) {
        point->Release();
        // Drops the only reference, which deletes the sink.
        events->Release();
        return nullptr;
    }
    // The reference from FindConnectionPoint is kept for the Unadvise in disconnect.
    events->point_ = point;
    return events;
}

// Clearing the listener first turns any later Invoke into a no-op. The caller's own reference is
// not dropped here.
void BrowserEvents::disconnect() {
    listener_ = nullptr;
    if (point_) {
        point_->Unadvise(cookie_);
        point_->Release();
        point_ = nullptr;
    }
}

HRESULT BrowserEvents::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The event interface's IID is answered as well, because the connection point may query the
    // sink for it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, kDiidWebBrowserEvents2)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG BrowserEvents::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT BrowserEvents::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

HRESULT BrowserEvents::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserEvents::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT BrowserEvents::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                              EXCEPINFO*, UINT*) {
    if (result) VariantInit(result);
    // Copied into a local so that a listener which disconnects during its own call does not change
    // the listener this call uses.
    BrowserEventListener* listener = listener_;
    if (!listener) return S_OK;
    // Keeps this object alive while the listener may disconnect it.
    AddRef();
    const Arguments a(parameters);
    switch (id) {
        case DISPID_NEWWINDOW3: {  // ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl
            IDispatch** newWindow = a.objectRef(0);
            // In declaration order the new window's IDispatch slot is argument 0 and the URL is
            // argument 4.
            CancelFlag cancel(a.flagRef(1));
            IDispatch* made = nullptr;
            listener->onNewWindow(a.text(4), cancel.value(), made);
            // The reference the listener made passes to the caller's slot; with no slot it is
            // released so that it is not kept.
            if (newWindow) {
                *newWindow = made;
            } else if (made) {
                made->Release();
            }
            break;
        }
        case DISPID_BEFORENAVIGATE2: {  // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
            CancelFlag cancel(a.flagRef(6));
            listener->onBeforeNavigate(a.object(0), a.text(1), cancel.value());
            break;
        }
        case DISPID_NAVIGATEERROR: {  // pDisp, URL, TargetFrameName, StatusCode, Cancel
            CancelFlag cancel(a.flagRef(4));
            listener->onNavigateError(a.object(0), a.text(1), a.number(3), cancel.value());
            break;
        }
        case DISPID_NAVIGATECOMPLETE2:  // pDisp, URL
            listener->onNavigateComplete(a.object(0), a.text(1));
            break;
        case DISPID_DOCUMENTCOMPLETE:  // pDisp, URL
            listener->onDocumentComplete(a.object(0), a.text(1));
            break;
        case DISPID_TITLECHANGE:  // Text
            listener->onTitleChange(a.text(0));
            break;
        case DISPID_WINDOWCLOSING: {  // IsChildWindow, Cancel
            CancelFlag cancel(a.flagRef(1));
            listener->onWindowClosing(cancel.value());
            break;
        }
        case DISPID_CLIENTTOHOSTWINDOW: {  // CX, CY
            long* width = a.numberRef(0);
            long* height = a.numberRef(1);
            // Both sizes must be writable by reference; the listener changes them in place.
            if (width && height) listener->onClientToHostWindow(*width, *height);
            break;
        }
        // Values that are not 32-bit integers reach the listener as 0.
        case DISPID_WINDOWSETLEFT:
            listener->onWindowSet(BrowserEventListener::Edge::Left, a.number(0));
            break;
        case DISPID_WINDOWSETTOP:
            listener->onWindowSet(BrowserEventListener::Edge::Top, a.number(0));
            break;
        case DISPID_WINDOWSETWIDTH:
            listener->onWindowSet(BrowserEventListener::Edge::Width, a.number(0));
            break;
        case DISPID_WINDOWSETHEIGHT:
            listener->onWindowSet(BrowserEventListener::Edge::Height, a.number(0));
            break;
        // Other events are ignored but are still answered with S_OK.
        default:
            break;
    }
    // This can delete the object if the listener disconnected it and the caller's reference was
    // dropped during the call, so nothing touches members after it.
    Release();
    return S_OK;
}

}  // namespace wgs::win32
