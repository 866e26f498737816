#include "platform/win32/win32_recovery.h"

#include <windows.h>
// The declarations below build on windows.h.
#include <urlmon.h>

#include <utility>

#include "platform/win32/page_policy.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {
namespace {

constexpr UINT_PTR kRetryTimer = 1;
// Posted by a navigation error, so that our page is asked for once the failed
// navigation has ended rather than from inside its event.
constexpr UINT kShowRetryPage = WM_APP + 1;

}  // namespace

bool isOutage(long status) {
    switch (static_cast<HRESULT>(status)) {
        case INET_E_NO_SESSION:          // no connection to the Internet at all
        case INET_E_CANNOT_CONNECT:      // the server did not accept the connection
        case INET_E_RESOURCE_NOT_FOUND:  // the server's name (or the proxy) was not found
        case INET_E_DATA_NOT_AVAILABLE:  // connected, but nothing came
        case INET_E_DOWNLOAD_FAILURE:    // the connection broke off
        case INET_E_CONNECTION_TIMEOUT:  // nothing answered in time
            return true;
        default:
            return false;
    }
}

std::wstring retryPageAddress(const std::wstring& exePath, int seconds, int attempt,
                              const std::wstring& address) {
    if (exePath.empty() || exePath.find_first_of(L"#%") != std::wstring::npos) return std::wstring();
    std::wstring page = L"res://" + exePath + L"/retry.html#" + std::to_wstring(seconds) + L"|" +
                        std::to_wstring(attempt) + L"|";
    // Everything but letters, digits and -._~ percent-encoded as UTF-8: the
    // address cannot end the fragment or split its fields.
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    for (unsigned char byte : wideToUtf8(address)) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~';
        if (plain) {
            page += static_cast<wchar_t>(byte);
        } else {
            page += L'%';
            page += kHex[byte >> 4];
            page += kHex[byte & 15];
        }
    }
    return page;
}

bool NavigationRetry::failed(const std::wstring& address, long status) {
    if (!isOutage(status)) return false;
    address_ = address;
    delayMs_ = retry_.failed(wideToUtf8(address)) * 1000;
    due_ = true;
    return true;
}

void NavigationRetry::loaded() {
    due_ = false;
    retry_.reset();
    address_.clear();
}

void NavigationRetry::cancel() {
    loaded();
}

std::wstring NavigationRetry::take() {
    due_ = false;
    return address_;
}

void PageKeeper::attach(HWND window, Load load) {
    window_ = window;
    load_ = std::move(load);
}

void PageKeeper::stop() {
    if (window_) KillTimer(window_, kRetryTimer);
}

void PageKeeper::programNavigated() {
    retry_.cancel();
    showingErrorPage_ = false;
    retryPage_.clear();
    stop();
}

std::wstring PageKeeper::standingInFor() const {
    return retry_.due() ? retry_.address() : std::wstring();
}

void PageKeeper::beforeNavigate(const std::wstring& address) {
    if (retry_.due() && address != retry_.address() && schemeOf(address) != L"res") programNavigated();
}

bool PageKeeper::navigateError(const std::wstring& address, long status) {
    // res: is the control's own pages and ours: their failure is no outage of the game.
    if (schemeOf(address) == L"res" || !retry_.failed(address, status)) return false;
    showingErrorPage_ = true;
    SetTimer(window_, kRetryTimer, static_cast<UINT>(retry_.delayMs()), nullptr);
    retryPage_ = retryPageAddress(exePath(), retry_.delayMs() / 1000, retry_.attempts(), address);
    // Without our page the control shows its own ("cannot display") until the retry.
    if (retryPage_.empty()) return false;
    PostMessageW(window_, kShowRetryPage, 0, 0);
    return true;
}

void PageKeeper::documentComplete(const std::wstring& address) {
    // An error page, ours or the control's, is not the game loaded.
    if (schemeOf(address) == L"res") return;
    if (showingErrorPage_) {
        showingErrorPage_ = false;  // the error page, not the address that failed
        return;
    }
    if (retry_.due()) KillTimer(window_, kRetryTimer);
    retry_.loaded();
}

bool PageKeeper::handleMessage(UINT message, WPARAM wParam) {
    if (message == WM_TIMER && wParam == kRetryTimer) {
        retryNow();
        return true;
    }
    if (message == kShowRetryPage) {
        showRetryPage();
        return true;
    }
    return false;
}

void PageKeeper::retryNow() {
    KillTimer(window_, kRetryTimer);
    if (!retry_.due()) return;
    showingErrorPage_ = false;
    retryPage_.clear();
    if (load_) load_(retry_.take());
}

void PageKeeper::showRetryPage() {
    if (!retry_.due() || retryPage_.empty()) return;
    if (load_) load_(retryPage_);
}

}  // namespace wgs::win32
