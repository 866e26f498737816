// The WebBrowser control's events (DWebBrowserEvents2), received through its
// connection point and handed on as plain calls to a listener.
#pragma once

#include <windows.h>
// The declarations below build on windows.h.
#include <ocidl.h>

#include <string>

namespace wgs::win32 {

class BrowserEventListener {
public:
    virtual ~BrowserEventListener() = default;
    // A page asks for a new window for `address`: set `cancel`, or hand a new
    // control's IDispatch (one reference) back through `newWindow`.
    virtual void onNewWindow(const std::wstring& address, bool& cancel, IDispatch*& newWindow) = 0;
    // A navigation of `frame` (the pane's own control for the top level) is about to start.
    virtual void onBeforeNavigate(IDispatch* frame, const std::wstring& address, bool& cancel) = 0;
    // `frame` failed to navigate to `address`; `cancel` keeps the control's error page away.
    virtual void onNavigateError(IDispatch* frame, const std::wstring& address, long status,
                                 bool& cancel) = 0;
    virtual void onNavigateComplete(IDispatch* frame, const std::wstring& address) = 0;
    virtual void onDocumentComplete(IDispatch* frame, const std::wstring& address) = 0;
    virtual void onTitleChange(const std::wstring& title) = 0;
    // The page called window.close().
    virtual void onWindowClosing(bool& cancel) = 0;
    // The page's size for its window (window.open's features): the content
    // area's size in, the window's outer size out.
    virtual void onClientToHostWindow(long& width, long& height) = 0;
    enum class Edge { Left, Top, Width, Height };
    virtual void onWindowSet(Edge edge, long value) = 0;
};

class BrowserEvents final : public IDispatch {
public:
    // Listens to `control`'s events; null when it offers none. One reference
    // for the caller, who ends the listening with disconnect().
    static BrowserEvents* connect(IUnknown* control, BrowserEventListener* listener);
    void disconnect();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: only Invoke is used by a connection point.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT*) override;

private:
    explicit BrowserEvents(BrowserEventListener* listener) : listener_(listener) {}
    ~BrowserEvents() = default;

    ULONG references_ = 1;
    BrowserEventListener* listener_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace wgs::win32
