#include "platform/win32/navigation_retry.h"

#include <windows.h>
// The declarations below build on windows.h.
#include <urlmon.h>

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
