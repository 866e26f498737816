// The WebView2 pane's answers to the runtime's events: navigations held to
// the page policy, outages, new windows, failed processes, downloads, the
// title, fullscreen and keys.
#include <functional>
#include <utility>

#include "platform/win32/com_object.h"
#include "platform/win32/page_policy.h"
#include "platform/win32/pane_flash_sockets.h"
#include "platform/win32/webview2_flash.h"
#include "platform/win32/webview2_loads.h"
#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_pane_internal.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_popups.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

using namespace webview2;
using namespace webview2pane;

namespace {

// The answer to a script the pane runs, handed to `then` where there is one.
class ScriptDone : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    explicit ScriptDone(std::function<void(const std::wstring& json)> then = nullptr)
        : ComObject(IID_ICoreWebView2ExecuteScriptCompletedHandler), then_(std::move(then)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR json) override {
        if (then_ && SUCCEEDED(error) && json) then_(json);
        return S_OK;
    }

private:
    ~ScriptDone() override = default;
    std::function<void(const std::wstring& json)> then_;
};

}  // namespace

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
    // The page being left takes its movies' connections and loads with it.
    if (sockets_) sockets_->pageStarting(address);
    if (servingLoads_) endPageLoads(view_);
    // Its players' reports count for nothing from here; another page than
    // the one that needed the other renderer starts with the preferred one.
    if (renderer_.loadStarted(wideToUtf8(address))) applyFlashRenderer(false);
    showingOwnPage_ = false;
    starting_ = address;
    keeper_.beforeNavigate(address);
}

void WebViewPane::onContentLoading() {
    renderer_.loadCommitted();
    // What the page being left did meanwhile ends with it too.
    if (sockets_) sockets_->pageCommitted();
}

void WebViewPane::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
    renderer_.loadCommitted();
    if (sockets_) sockets_->pageFinished();
    if (showingOwnPage_ || starting_.empty()) return;
    const std::wstring address = starting_;
    starting_.clear();
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    if (success) {
        renderFailures_ = 0;
        everLoaded_ = true;
        keeper_.documentComplete(address);
        runFlashScriptWhereMissing();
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
    popupHost.fullscreenRequested = nullptr;         // a popup's page takes no window of the program with it
    popupHost.fullFlashRenderer = renderer_.full();  // the game's own window, as the player chose for it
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
    appendLogLine(logPathFor(exePath()),
                  L"WebView2 pane replaced by the WebBrowser control: " + why + kControlPlaysNoFlash);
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

void WebViewPane::runFlashScriptWhereMissing() {
    if (!playsFlash_ || !view_) return;
    // A window a page opens keeps the window of its empty first document for
    // a page of the opener's origin, and the runtime runs the frame script in
    // that empty document only (flash_frame.js): the page that replaced it
    // gets it now. A question first, so that a page that has it costs a
    // word, not the script.
    ICoreWebView2* view = view_;
    auto* asked = new ScriptDone([this, alive = alive_, view](const std::wstring& json) {
        if (!*alive || view_ != view || json != L"false") return;
        const std::wstring script =
            flashFrameScript(script_.font, script_.bridge, sockets_ ? sockets_->pairs() : std::string(),
                             script_.loads, renderer_.renderer());
        auto* done = new ScriptDone();
        view_->ExecuteScript(script.c_str(), done);
        done->Release();
    });
    view_->ExecuteScript(L"document.wgsFlashFrameRan === true", asked);
    asked->Release();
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

}  // namespace wgs::win32
