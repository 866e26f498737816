#include "platform/win32/navigation_retry.h"

#include <windows.h>
// The declarations below build on windows.h.
#include <urlmon.h>

#include "platform/win32/win32_text.h"

namespace wgs::win32 {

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

int retryDelaySeconds(int attempt) {
    constexpr int kFirst = 2;
    constexpr int kLongest = 60;
    if (attempt < 0) attempt = 0;
    int delay = kFirst;
    for (int i = 0; i < attempt && delay < kLongest; ++i) delay *= 2;
    return delay < kLongest ? delay : kLongest;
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
    if (address != address_) {
        address_ = address;
        attempts_ = 0;
    }
    delayMs_ = retryDelaySeconds(attempts_) * 1000;
    ++attempts_;
    due_ = true;
    return true;
}

void NavigationRetry::loaded() {
    due_ = false;
    attempts_ = 0;
    address_.clear();
}

void NavigationRetry::cancel() {
    loaded();
}

std::wstring NavigationRetry::take() {
    due_ = false;
    return address_;
}

}  // namespace wgs::win32
