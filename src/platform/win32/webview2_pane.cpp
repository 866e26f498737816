#include "platform/win32/webview2_pane.h"

#include <urlmon.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32/page_policy.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_popups.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

namespace {

const wchar_t kPaneClass[] = L"WgsWebViewPane";
constexpr UINT kOpenPopup = WM_APP + 20;
constexpr UINT kRemakeView = WM_APP + 21;
constexpr UINT kAskDownload = WM_APP + 22;

enum Token {
    kStarting,
    kFrameStarting,
    kCompleted,
    kNewWindow,
    kFailed,
    kTitle,
    kClose,
    kKeys,
    kDownload,
    kFullScreen
};

// A handler of one of the runtime's events, calling a function of the pane.
template <typename Interface, typename Sender, typename Args>
class EventHandler : public Interface {
public:
    EventHandler(const IID& iid, std::function<void(Args*)> call) : iid_(iid), call_(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Invoke(Sender*, Args* args) override {
        if (call_) call_(args);
        return S_OK;
    }

private:
    virtual ~EventHandler() = default;
    const IID& iid_;
    std::function<void(Args*)> call_;
    LONG references_ = 1;
};

// The answer to a script the pane runs, which it does not wait for.
class ScriptDone : public ICoreWebView2ExecuteScriptCompletedHandler {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) ||
            IsEqualIID(iid, IID_ICoreWebView2ExecuteScriptCompletedHandler)) {
            *out = static_cast<ICoreWebView2ExecuteScriptCompletedHandler*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) override { return S_OK; }

private:
    virtual ~ScriptDone() = default;
    LONG references_ = 1;
};

// Registers `call` with `add` and lets go of the pane's own reference.
template <typename Interface, typename Sender, typename Args, typename Add>
bool subscribe(const IID& iid, std::function<void(Args*)> call, Add add, EventRegistrationToken& token) {
    auto* handler = new EventHandler<Interface, Sender, Args>(iid, std::move(call));
    const HRESULT result = add(handler, &token);
    handler->Release();
    return SUCCEEDED(result);
}

std::wstring takeString(LPWSTR text) {
    std::wstring result = text ? text : L"";
    CoTaskMemFree(text);
    return result;
}

// The control's status for the runtime's error, where it means the network
// or the server could not be reached (win32_recovery.h); 0 otherwise.
long outageStatusOf(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return INET_E_NO_SESSION;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return INET_E_CANNOT_CONNECT;
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return INET_E_RESOURCE_NOT_FOUND;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return INET_E_CONNECTION_TIMEOUT;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return INET_E_DOWNLOAD_FAILURE;
        default:
            return 0;
    }
}

DownloadFunctions& downloadFunctions() {
    static DownloadFunctions functions = DownloadFunctions::system();
    return functions;
}

bool& allMuted() {
    static bool muted = false;
    return muted;
}

std::vector<WebViewPane*>& livePanes() {
    static std::vector<WebViewPane*> panes;
    return panes;
}

}  // namespace

WebViewPane::WebViewPane() {
    livePanes().push_back(this);
}

WebViewPane::~WebViewPane() {
    auto& panes = livePanes();
    panes.erase(std::remove(panes.begin(), panes.end(), this), panes.end());
}

void WebViewPane::useDownloadFunctions(const DownloadFunctions& functions) {
    downloadFunctions() = functions;
}

void WebViewPane::setAllMuted(bool muted) {
    allMuted() = muted;
    for (WebViewPane* pane : livePanes()) pane->applyMute();
}

void WebViewPane::applyMute() {
    if (!view_) return;
    ICoreWebView2_8* view8 = nullptr;
    if (FAILED(view_->QueryInterface(IID_ICoreWebView2_8, reinterpret_cast<void**>(&view8))) || !view8)
        return;
    view8->put_IsMuted(allMuted() ? TRUE : FALSE);
    view8->Release();
}

bool WebViewPane::muted() const {
    ICoreWebView2_8* view8 = nullptr;
    BOOL muted = allMuted() ? TRUE : FALSE;
    if (view_ && SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_8, reinterpret_cast<void**>(&view8))) &&
        view8) {
        view8->get_IsMuted(&muted);
        view8->Release();
    }
    return muted != FALSE;
}

std::wstring retryPageHtml(HMODULE module, const std::wstring& retryAddress) {
    const std::size_t hash = retryAddress.find(L'#');
    if (hash == std::wstring::npos) return std::wstring();
    HRSRC resource = FindResourceW(module, L"RETRY.HTML", MAKEINTRESOURCEW(23));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes) return std::wstring();
    std::wstring html = utf8ToWide(std::string(bytes, SizeofResource(module, resource)));
    // The fragment holds letters, digits, "-._~|%" and '#' only
    // (retryPageAddress), nothing that could end a script's string.
    const std::wstring fragment = retryAddress.substr(hash);
    for (wchar_t c : fragment) {
        const bool safe = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                          c == L'-' || c == L'.' || c == L'_' || c == L'~' || c == L'|' || c == L'%' ||
                          c == L'#';
        if (!safe) return std::wstring();
    }
    const std::wstring read = L"location.hash";
    const std::size_t at = html.find(read);
    if (at == std::wstring::npos) return std::wstring();
    html.replace(at, read.size(), L"'" + fragment + L"'");
    return html;
}

bool WebViewPane::registerClass(HINSTANCE instance) {
    WNDCLASSEXW pane{};
    pane.cbSize = sizeof pane;
    pane.style = CS_DBLCLKS;
    pane.lpfnWndProc = &WebViewPane::paneProc;
    pane.hInstance = instance;
    pane.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    pane.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    pane.lpszClassName = kPaneClass;
    return RegisterClassExW(&pane) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

WebViewPane* WebViewPane::create(HINSTANCE instance, HWND parent, const Rect& rect, DWORD styles,
                                 const BrowserSettings& settings, const Host& host, std::wstring& why) {
    if (!host.runtime || !host.runtime->started()) {
        why = L"the runtime is not started";
        return nullptr;
    }
    auto* pane = new WebViewPane();
    pane->instance_ = instance;
    pane->settings_ = settings;
    pane->host_ = host;
    pane->pane_ =
        CreateWindowExW(0, kPaneClass, L"", styles | WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect.left,
                        rect.top, rect.width, rect.height, parent, nullptr, instance, pane);
    if (!pane->pane_) {
        delete pane;
        why = L"the pane's window could not be made";
        return nullptr;
    }
    pane->keeper_.attach(pane->pane_, [pane](const std::wstring& address) { pane->load(address); });
    ICoreWebView2Controller* controller =
        host.runtime->createController(pane->pane_, host.holdBack, WebView2Runtime::kCreationTimeoutMs, why);
    if (!controller || !pane->attach(controller, why)) {
        if (controller) controller->Release();
        // Destroying the pane's window releases whatever was made and frees the pane.
        DestroyWindow(pane->pane_);
        return nullptr;
    }
    controller->Release();  // attach() holds its own
    return pane;
}

bool WebViewPane::attach(ICoreWebView2Controller* controller, std::wstring& why) {
    controller_ = controller;
    controller_->AddRef();
    if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) {
        view_ = nullptr;
        why = L"the view has no page";
        return false;
    }
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings) {
        // The program's own zoom keys and menu, never the runtime's; nothing
        // of the program is reachable from the page's script.
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->Release();
    }
    ICoreWebView2* view = view_;
    bool wired = subscribe<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2,
                           ICoreWebView2NavigationStartingEventArgs>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this](ICoreWebView2NavigationStartingEventArgs* a) { onNavigationStarting(a, true); },
        [view](auto* h, auto* t) { return view->add_NavigationStarting(h, t); }, tokens_[kStarting]);
    wired =
        wired && subscribe<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2,
                           ICoreWebView2NavigationStartingEventArgs>(
                     IID_ICoreWebView2NavigationStartingEventHandler,
                     [this](ICoreWebView2NavigationStartingEventArgs* a) { onNavigationStarting(a, false); },
                     [view](auto* h, auto* t) { return view->add_FrameNavigationStarting(h, t); },
                     tokens_[kFrameStarting]);
    wired = wired && subscribe<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2,
                               ICoreWebView2NavigationCompletedEventArgs>(
                         IID_ICoreWebView2NavigationCompletedEventHandler,
                         [this](ICoreWebView2NavigationCompletedEventArgs* a) { onNavigationCompleted(a); },
                         [view](auto* h, auto* t) { return view->add_NavigationCompleted(h, t); },
                         tokens_[kCompleted]);
    wired = wired &&
            subscribe<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2,
                      ICoreWebView2NewWindowRequestedEventArgs>(
                IID_ICoreWebView2NewWindowRequestedEventHandler,
                [this](ICoreWebView2NewWindowRequestedEventArgs* a) { onNewWindow(a); },
                [view](auto* h, auto* t) { return view->add_NewWindowRequested(h, t); }, tokens_[kNewWindow]);
    wired =
        wired &&
        subscribe<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2, ICoreWebView2ProcessFailedEventArgs>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this](ICoreWebView2ProcessFailedEventArgs* a) { onProcessFailed(a); },
            [view](auto* h, auto* t) { return view->add_ProcessFailed(h, t); }, tokens_[kFailed]);
    wired = wired &&
            subscribe<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2, IUnknown>(
                IID_ICoreWebView2DocumentTitleChangedEventHandler, [this](IUnknown*) { onTitleChanged(); },
                [view](auto* h, auto* t) { return view->add_DocumentTitleChanged(h, t); }, tokens_[kTitle]);
    wired = wired &&
            subscribe<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2, IUnknown>(
                IID_ICoreWebView2WindowCloseRequestedEventHandler, [this](IUnknown*) { onCloseRequested(); },
                [view](auto* h, auto* t) { return view->add_WindowCloseRequested(h, t); }, tokens_[kClose]);
    wired = wired &&
            subscribe<ICoreWebView2ContainsFullScreenElementChangedEventHandler, ICoreWebView2, IUnknown>(
                IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                [this](IUnknown*) { onFullScreenChanged(); },
                [view](auto* h, auto* t) { return view->add_ContainsFullScreenElementChanged(h, t); },
                tokens_[kFullScreen]);
    ICoreWebView2Controller* control = controller_;
    wired = wired && subscribe<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller,
                               ICoreWebView2AcceleratorKeyPressedEventArgs>(
                         IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                         [this](ICoreWebView2AcceleratorKeyPressedEventArgs* a) { onKey(a); },
                         [control](auto* h, auto* t) { return control->add_AcceleratorKeyPressed(h, t); },
                         tokens_[kKeys]);
    if (!wired) {
        why = L"the view's events could not be wired";
        return false;
    }
    // Downloads ask first where the runtime lets the host decide.
    if (SUCCEEDED(view_->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&view4_))) && view4_) {
        ICoreWebView2_4* view4 = view4_;
        subscribe<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2,
                  ICoreWebView2DownloadStartingEventArgs>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [this](ICoreWebView2DownloadStartingEventArgs* a) { onDownloadStarting(a); },
            [view4](auto* h, auto* t) { return view4->add_DownloadStarting(h, t); }, tokens_[kDownload]);
    } else {
        view4_ = nullptr;
    }
    fitView();
    applyMute();
    // Visible for good, the window minimized or covered included: the runtime
    // throttles only a view its host hides, so a game plays on in the
    // background, which the control's page could not.
    controller_->put_IsVisible(TRUE);
    if (zoom_ != 100) controller_->put_ZoomFactor(zoom_ / 100.0);
    return true;
}

void WebViewPane::release() {
    keeper_.stop();
    releaseView();
}

void WebViewPane::releaseView() {
    if (pendingDeferral_) {
        pendingDeferral_->Complete();
        pendingDeferral_->Release();
        pendingDeferral_ = nullptr;
    }
    if (pendingArgs_) {
        pendingArgs_->Release();
        pendingArgs_ = nullptr;
    }
    // Downloads nobody answered: not saved.
    for (PendingDownload& d : downloads_) {
        d.args->put_Cancel(TRUE);
        d.deferral->Complete();
        d.deferral->Release();
        d.args->Release();
    }
    downloads_.clear();
    if (view4_) {
        view4_->remove_DownloadStarting(tokens_[kDownload]);
        view4_->Release();
        view4_ = nullptr;
    }
    if (view_) {
        view_->remove_NavigationStarting(tokens_[kStarting]);
        view_->remove_FrameNavigationStarting(tokens_[kFrameStarting]);
        view_->remove_NavigationCompleted(tokens_[kCompleted]);
        view_->remove_NewWindowRequested(tokens_[kNewWindow]);
        view_->remove_ProcessFailed(tokens_[kFailed]);
        view_->remove_DocumentTitleChanged(tokens_[kTitle]);
        view_->remove_WindowCloseRequested(tokens_[kClose]);
        view_->remove_ContainsFullScreenElementChanged(tokens_[kFullScreen]);
        view_->Release();
        view_ = nullptr;
    }
    if (controller_) {
        controller_->remove_AcceleratorKeyPressed(tokens_[kKeys]);
        controller_->Close();
        controller_->Release();
        controller_ = nullptr;
    }
}

WebViewPane* WebViewPane::fromWindow(HWND window) {
    for (HWND w = window; w; w = GetParent(w)) {
        wchar_t name[32];
        if (GetClassNameW(w, name, 32) && lstrcmpW(name, kPaneClass) == 0) {
            return reinterpret_cast<WebViewPane*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        }
        if (!(GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return nullptr;
}

void WebViewPane::fitView() {
    if (!controller_) return;
    RECT client{};
    GetClientRect(pane_, &client);
    controller_->put_Bounds(client);
}

// ---- navigation

void WebViewPane::navigate(const std::wstring& address) {
    if (standIn_) {
        standIn_->navigate(address);
        return;
    }
    keeper_.programNavigated();
    renderFailures_ = 0;
    load(address);
}

void WebViewPane::refresh() {
    if (standIn_) {
        standIn_->refresh();
        return;
    }
    const std::wstring waitingFor = keeper_.standingInFor();
    keeper_.programNavigated();
    if (!waitingFor.empty()) {
        load(waitingFor);
    } else if (view_) {
        view_->Reload();
    }
}

void WebViewPane::load(const std::wstring& address) {
    if (!view_) return;
    lastLoad_ = address;
    if (schemeOf(address) == L"res") {
        // Our outage page: the view cannot load the exe's res: addresses.
        const std::wstring html = retryPageHtml(GetModuleHandleW(nullptr), address);
        if (html.empty()) return;
        ownPageComing_ = true;
        if (FAILED(view_->NavigateToString(html.c_str()))) ownPageComing_ = false;
        return;
    }
    view_->Navigate(address.c_str());
}

std::wstring WebViewPane::location() {
    if (standIn_) return standIn_->location();
    if (!view_) return std::wstring();
    if (showingOwnPage_) return keeper_.standingInFor();
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source))) return std::wstring();
    return takeString(source);
}

void WebViewPane::setZoom(int percent) {
    zoom_ = percent;
    if (standIn_) standIn_->setZoom(percent);
    if (controller_) controller_->put_ZoomFactor(percent / 100.0);
}

// ---- the runtime's events

void WebViewPane::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args, bool topLevel) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) {
        args->put_Cancel(TRUE);
        return;
    }
    const std::wstring address = takeString(uri);
    // Our page given as text arrives as a data: (or about:) address, which
    // reaches no handler of the system; nothing else passes on its ticket.
    const std::wstring scheme = schemeOf(address);
    if (topLevel && ownPageComing_ && (scheme == L"data" || scheme == L"about")) {
        ownPageComing_ = false;
        showingOwnPage_ = true;
        starting_.clear();
        return;
    }
    if (!loadsInWebView(address)) {
        args->put_Cancel(TRUE);
        return;
    }
    if (!topLevel) return;
    showingOwnPage_ = false;
    starting_ = address;
    keeper_.beforeNavigate(address);
}

void WebViewPane::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    if (showingOwnPage_ || starting_.empty()) return;
    const std::wstring address = starting_;
    starting_.clear();
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    if (success) {
        renderFailures_ = 0;
        everLoaded_ = true;
        keeper_.documentComplete(address);
        return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return;  // stopped: no outage, no page
    // The runtime's own error page is in place now, as the control's would be.
    keeper_.navigateError(address, outageStatusOf(status));
    keeper_.documentComplete(address);
}

void WebViewPane::onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    const std::wstring address = SUCCEEDED(args->get_Uri(&uri)) ? takeString(uri) : std::wstring(L"\x1");
    // Handled without a view of ours: no window at all, not the runtime's own.
    args->put_Handled(TRUE);
    if (!opensInPopupWindow(address) || pendingArgs_) return;
    // The popup's view is made once this event has returned.
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral) return;
    pendingArgs_ = args;
    pendingArgs_->AddRef();
    pendingDeferral_ = deferral;
    pendingAddress_ = address;
    PostMessageW(pane_, kOpenPopup, 0, 0);
}

void WebViewPane::openPendingPopup() {
    if (!pendingArgs_) return;
    HWND popup = PopupWindow::around(pane_);
    HWND owner = popup ? GetWindow(popup, GW_OWNER) : GetAncestor(pane_, GA_ROOT);
    WebViewPane* opened = nullptr;
    Host popupHost = host_;
    popupHost.fullscreenRequested = nullptr;  // a popup's page takes no window of the program with it
    PopupWindow::openWith(instance_, owner, pendingAddress_, [&](HWND window, const RECT& client) -> HWND {
        std::wstring why;
        opened = create(instance_, window, Rect{0, 0, client.right, client.bottom}, WS_VISIBLE | WS_TABSTOP,
                        settings_, popupHost, why);
        return opened ? opened->window() : nullptr;
    });
    // The page gets the new view, and the address it asked for loads in it.
    if (opened && opened->view_) pendingArgs_->put_NewWindow(opened->view_);
    pendingDeferral_->Complete();
    pendingDeferral_->Release();
    pendingDeferral_ = nullptr;
    pendingArgs_->Release();
    pendingArgs_ = nullptr;
}

void WebViewPane::onProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The view is gone with its process: a new one, once this event has
        // returned; the control, when it keeps failing before any page loaded.
        const bool giveWay = !everLoaded_ && ++browserFailures_ >= 2;
        PostMessageW(pane_, kRemakeView, giveWay ? 1 : 0, 0);
        return;
    }
    const std::wstring game = lastLoad_;
    if (++renderFailures_ == 1 || schemeOf(game) == L"res") {
        if (view_) view_->Reload();
        return;
    }
    // Failed again before any page loaded: our page stands in, and the game is tried later.
    renderFailures_ = 0;
    if (keeper_.navigateError(game, INET_E_DOWNLOAD_FAILURE)) keeper_.documentComplete(game);
}

void WebViewPane::remakeView() {
    const std::wstring address = lastLoad_;
    // A retry that is due stays due: only the view is made again.
    releaseView();
    std::wstring why;
    ICoreWebView2Controller* controller =
        host_.runtime
            ? host_.runtime->createController(pane_, host_.holdBack, WebView2Runtime::kCreationTimeoutMs, why)
            : nullptr;
    if (!controller || !attach(controller, why)) {
        if (controller) controller->Release();
        giveWayToControl(L"the browser process failed and its view could not be made again: " + why);
        return;
    }
    controller->Release();
    if (!address.empty()) load(address);
}

void WebViewPane::giveWayToControl(const std::wstring& why) {
    if (standIn_) return;
    // The game's address, not our outage page's.
    std::wstring address = keeper_.standingInFor();
    if (address.empty()) address = schemeOf(lastLoad_) == L"res" ? std::wstring() : lastLoad_;
    keeper_.stop();
    releaseView();
    appendLogLine(logPathFor(exePath()), L"WebView2 pane replaced by the WebBrowser control: " + why);
    RECT client{};
    GetClientRect(pane_, &client);
    standIn_ = WebControlPane::create(instance_, pane_, Rect{0, 0, client.right, client.bottom},
                                      WS_VISIBLE | WS_TABSTOP, settings_);
    if (!standIn_) return;
    if (zoom_ != 100) standIn_->setZoom(zoom_);
    if (!address.empty()) standIn_->navigate(address);
}

void WebViewPane::onDownloadStarting(ICoreWebView2DownloadStartingEventArgs* args) {
    ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral) {
        args->put_Cancel(TRUE);  // no way to ask: nothing is saved
        return;
    }
    args->AddRef();
    downloads_.push_back(PendingDownload{args, deferral});
    PostMessageW(pane_, kAskDownload, 0, 0);
}

void WebViewPane::askPendingDownloads() {
    while (!downloads_.empty()) {
        PendingDownload d = downloads_.front();
        downloads_.pop_front();
        LPWSTR suggested = nullptr;
        const std::wstring path =
            SUCCEEDED(d.args->get_ResultFilePath(&suggested)) ? takeString(suggested) : L"";
        const std::size_t slash = path.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        if (name.empty()) name = L"download";
        std::wstring file(MAX_PATH * 4, L'\0');
        name.copy(&file[0], std::min(name.size(), file.size() - 1));
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = GetAncestor(pane_, GA_ROOT);
        dialog.lpstrFile = &file[0];
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        dialog.Flags =
            OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_HIDEREADONLY;
        const DownloadFunctions& functions = downloadFunctions();
        const bool chosen = functions.getSaveFileName && functions.getSaveFileName(&dialog);
        if (chosen) {
            d.args->put_ResultFilePath(file.c_str());
        } else {
            d.args->put_Cancel(TRUE);  // cancelled: nothing is written
        }
        d.deferral->Complete();
        d.deferral->Release();
        d.args->Release();
    }
}

void WebViewPane::onTitleChanged() {
    LPWSTR title = nullptr;
    if (view_ && SUCCEEDED(view_->get_DocumentTitle(&title)))
        PopupWindow::showTitle(pane_, takeString(title));
}

void WebViewPane::onCloseRequested() {
    // Only a popup window closes around its page; a window of the program stays.
    PopupWindow::closeAround(pane_);
}

void WebViewPane::onFullScreenChanged() {
    BOOL contains = FALSE;
    if (!view_ || FAILED(view_->get_ContainsFullScreenElement(&contains))) return;
    if (host_.fullscreenRequested) host_.fullscreenRequested(contains != FALSE);
}

void WebViewPane::leaveElementFullscreen() {
    BOOL contains = FALSE;
    if (!view_ || FAILED(view_->get_ContainsFullScreenElement(&contains)) || !contains) return;
    // The runtime has no call for it: the page's own API ends it, and the
    // runtime then reports that it left.
    auto* done = new ScriptDone();
    view_->ExecuteScript(L"if (document.fullscreenElement) document.exitFullscreen();", done);
    done->Release();
}

void WebViewPane::onKey(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    UINT key = 0;
    INT lParam = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return;
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
        return;
    args->get_KeyEventLParam(&lParam);
    MSG message{};
    message.hwnd = pane_;
    message.message = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ? WM_KEYDOWN : WM_SYSKEYDOWN;
    message.wParam = key;
    message.lParam = lParam;
    if (host_.offerKey && host_.offerKey(message)) args->put_Handled(TRUE);
}

// ---- window procedure

LRESULT CALLBACK WebViewPane::paneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* pane = reinterpret_cast<WebViewPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (pane && pane->keeper_.handleMessage(message, wParam)) return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_SIZE:
            if (pane) pane->fitView();
            if (pane && pane->standIn_) {
                RECT client{};
                GetClientRect(window, &client);
                SetWindowPos(pane->standIn_->window(), nullptr, 0, 0, client.right, client.bottom,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        case WM_MOVE:
            if (pane && pane->controller_) pane->controller_->NotifyParentWindowPositionChanged();
            break;
        case WM_SETFOCUS:
            if (pane && pane->standIn_) {
                SetFocus(pane->standIn_->window());
            } else if (pane && pane->controller_) {
                pane->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return 0;
        case kOpenPopup:
            if (pane) pane->openPendingPopup();
            return 0;
        case kRemakeView:
            if (pane && wParam) {
                pane->giveWayToControl(L"the browser process failed twice before the first page loaded");
            } else if (pane) {
                pane->remakeView();
            }
            return 0;
        case kAskDownload:
            if (pane) pane->askPendingDownloads();
            return 0;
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

}  // namespace wgs::win32
