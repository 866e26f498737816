#include "platform/win32/webview2_pane.h"

#include <urlmon.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/flash_sockets.h"
#include "platform/win32/page_policy.h"
#include "platform/win32/pane_flash_sockets.h"
#include "platform/win32/webview2_emulator.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_loads.h"
#include "platform/win32/webview2_pane_internal.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_popups.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;

namespace {

const wchar_t kPaneClass[] = L"WgsWebViewPane";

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
    kFullScreen,
    kContentLoading
};

// A handler of one of the runtime's events, calling a function of the pane.
template <typename Interface, typename Sender, typename Args>
class EventHandler : public ComObject<Interface> {
public:
    EventHandler(const IID& iid, std::function<void(Args*)> call)
        : ComObject<Interface>(iid), call_(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Sender*, Args* args) override {
        if (call_) call_(args);
        return S_OK;
    }

private:
    ~EventHandler() override = default;
    std::function<void(Args*)> call_;
};

// Registers `call` with `add` and lets go of the pane's own reference.
template <typename Interface, typename Sender, typename Args, typename Add>
bool subscribe(const IID& iid, std::function<void(Args*)> call, Add add, EventRegistrationToken& token) {
    auto* handler = new EventHandler<Interface, Sender, Args>(iid, std::move(call));
    const HRESULT result = add(handler, &token);
    handler->Release();
    return SUCCEEDED(result);
}

// The device font's copy, made once per process, and only where Flash can play.
const FlashFont& flashFont() {
    static const FlashFont font = prepareFlashFont(systemFontsFolder(), userDataFolderFor(exePath()));
    return font;
}

// The movies' socket bridge, one for the process, started where Flash can
// play; null where it cannot listen.
FlashSocketBridge* flashSocketBridge() {
    static const std::unique_ptr<FlashSocketBridge> bridge = FlashSocketBridge::start();
    return bridge.get();
}

// The copy of the emulator's files for runtimes that serve them from a
// folder, written once per process and only where one is needed.
const std::wstring& emulatorFolder() {
    static const std::wstring folder =
        writeEmulatorFolder(EmulatorFiles::ofProgram(), userDataFolderFor(exePath()));
    return folder;
}

// The runtime's answer to GetFavicon: the stream's first bytes, up to the
// bound and one more, so that a longer icon is told apart. It may come after
// the wait has given up, so it holds nothing of the caller's.
class IconGot : public ComObject<ICoreWebView2GetFaviconCompletedHandler> {
public:
    explicit IconGot(std::size_t most)
        : ComObject(IID_ICoreWebView2GetFaviconCompletedHandler), most_(most) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, IStream* stream) override {
        if (SUCCEEDED(error) && stream) {
            char chunk[16 * 1024];
            while (bytes_.size() <= most_) {
                ULONG read = 0;
                const HRESULT result = stream->Read(
                    chunk, static_cast<ULONG>(std::min<std::size_t>(sizeof chunk, most_ + 1 - bytes_.size())),
                    &read);
                bytes_.append(chunk, read);
                if (FAILED(result) || read == 0) break;
            }
        }
        answered_ = true;
        return S_OK;
    }
    bool answered() const { return answered_; }
    bool fits() const { return bytes_.size() <= most_; }
    const std::string& bytes() const { return bytes_; }

private:
    ~IconGot() override = default;
    std::size_t most_;
    std::string bytes_;
    bool answered_ = false;
};

bool& allMuted() {
    static bool muted = false;
    return muted;
}

std::vector<WebViewPane*>& livePanes() {
    static std::vector<WebViewPane*> panes;
    return panes;
}

}  // namespace

namespace webview2pane {

std::wstring takeString(LPWSTR text) {
    std::wstring result = text ? text : L"";
    CoTaskMemFree(text);
    return result;
}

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

}  // namespace webview2pane

using namespace webview2pane;

WebViewPane::WebViewPane() {
    livePanes().push_back(this);
}

WebViewPane::~WebViewPane() {
    *alive_ = false;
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
    pane->renderer_.useFull(host.fullFlashRenderer);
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
    wired =
        wired &&
        subscribe<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2, IUnknown>(
            IID_ICoreWebView2ContentLoadingEventHandler, [this](IUnknown*) { onContentLoading(); },
            [view](auto* h, auto* t) { return view->add_ContentLoading(h, t); }, tokens_[kContentLoading]);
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
    // Flash plays where the exe carries the emulator and the runtime can
    // serve it (webview2_flash.h); without, the pane is the same.
    const EmulatorFiles& files = EmulatorFiles::ofProgram();
    if (files.present()) {
        // A runtime whose filters miss frames of other origins serves a copy
        // of the files from the user data folder instead (webview2_emulator.h).
        const bool fromMemory = filtersEveryFrame(view_);
        const std::wstring folder = fromMemory ? std::wstring() : emulatorFolder();
        const bool served = (fromMemory || !folder.empty()) &&
                            emulator_.start(view_, fromMemory ? &files : nullptr,
                                            [this](const std::string& kind) { onFlashReport(kind); });
        if (served) {
            if (!sockets_ && flashSocketBridge())
                sockets_ =
                    std::make_unique<PaneFlashSockets>(flashSocketBridge(), pane_, kFlashSocketGranted);
            FlashScript made;
            playsFlash_ = enableFlash(
                view_, folder, flashFont(), host_.holdBack, sockets_ ? sockets_->bridgeUrl() : std::string(),
                sockets_ ? sockets_->pairs() : std::string(), renderer_.renderer(), &made);
            servingLoads_ = made.loads;
            script_ = made;
            if (sockets_ && playsFlash_) sockets_->attach(view_, made);
        }
        if (!playsFlash_) emulator_.stop();
    }
    return true;
}

void WebViewPane::setFullFlashRenderer(bool full) {
    // A page on show takes the new renderer with a reload, as it would on Linux.
    if (renderer_.useFull(full)) applyFlashRenderer(!lastLoad_.empty());
}

bool WebViewPane::flashScriptPending() const {
    return sockets_ ? sockets_->pending() : scriptPending_;
}

void WebViewPane::applyFlashRenderer(bool reload) {
    if (!playsFlash_ || !view_) return;
    if (sockets_) {
        sockets_->useRenderer(renderer_.renderer(), reload);
        return;
    }
    // One change at a time, as the sockets' list makes them: the next takes
    // back the script this one adds, whose id comes with the runtime's answer.
    if (scriptPending_) {
        scriptAgain_ = true;
        reloadAgain_ = reloadAgain_ || reload;
        return;
    }
    script_.renderer = renderer_.renderer();
    scriptPending_ = true;
    ICoreWebView2* view = view_;
    const bool asked = relistFlashSockets(view_, script_, std::string(),
                                          [this, alive = alive_, view, reload](const std::wstring& id) {
                                              if (!*alive || view_ != view) return;
                                              scriptPending_ = false;
                                              script_.id = id;
                                              if (scriptAgain_) {
                                                  scriptAgain_ = false;
                                                  const bool next = reloadAgain_ || reload;
                                                  reloadAgain_ = false;
                                                  applyFlashRenderer(next);
                                                  return;
                                              }
                                              if (reload && !id.empty()) view_->Reload();
                                          });
    script_.id.clear();
    if (!asked) scriptPending_ = false;
}

void WebViewPane::onFlashReport(const std::string& kind) {
    // The fallback's work waits until the runtime's event has returned.
    if (renderer_.report(kind, wideToUtf8(location()))) PostMessageW(pane_, kFlashFellBack, 0, 0);
}

void WebViewPane::release() {
    keeper_.stop();
    releaseView();
    sockets_.reset();
}

bool WebViewPane::iconPng(std::string& png, std::size_t mostBytes) {
    png.clear();
    if (standIn_ || !view_) return false;
    ICoreWebView2_15* view15 = nullptr;
    if (FAILED(view_->QueryInterface(IID_ICoreWebView2_15, reinterpret_cast<void**>(&view15))) || !view15)
        return false;
    // The runtime decodes the page's icon in its own processes and hands over
    // PNG bytes, of which no more than `mostBytes` are read here.
    auto* got = new IconGot(mostBytes);
    const bool asked = SUCCEEDED(view15->GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT_PNG, got));
    view15->Release();
    const bool answered = asked && pumpUntil([got] { return got->answered(); }, 2000, host_.holdBack);
    const bool ok = answered && got->fits() && !got->bytes().empty();
    if (ok) png = got->bytes();
    got->Release();
    return ok;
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
    if (sockets_) sockets_->detach();
    emulator_.stop();
    playsFlash_ = false;
    scriptPending_ = scriptAgain_ = reloadAgain_ = false;
    if (view4_) {
        view4_->remove_DownloadStarting(tokens_[kDownload]);
        view4_->Release();
        view4_ = nullptr;
    }
    if (view_) {
        if (servingLoads_) stopServingLoads(view_);
        servingLoads_ = false;
        view_->remove_NavigationStarting(tokens_[kStarting]);
        view_->remove_FrameNavigationStarting(tokens_[kFrameStarting]);
        view_->remove_NavigationCompleted(tokens_[kCompleted]);
        view_->remove_NewWindowRequested(tokens_[kNewWindow]);
        view_->remove_ProcessFailed(tokens_[kFailed]);
        view_->remove_DocumentTitleChanged(tokens_[kTitle]);
        view_->remove_WindowCloseRequested(tokens_[kClose]);
        view_->remove_ContainsFullScreenElementChanged(tokens_[kFullScreen]);
        view_->remove_ContentLoading(tokens_[kContentLoading]);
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
    // The pairs remembered for the game, and the renderer the page starts
    // with, are in the script before its first document is made.
    if (renderer_.loadStarted(wideToUtf8(address))) applyFlashRenderer(false);
    if (sockets_) sockets_->gameComing(address);
    if (flashScriptPending()) pumpUntil([this] { return !flashScriptPending(); }, 3000, host_.holdBack);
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
        case kFlashSocketGranted:
            if (pane && pane->sockets_) pane->sockets_->granted();
            return 0;
        case kFlashFellBack:
            if (pane) pane->applyFlashRenderer(true);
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
