// The socket address types first: WinHTTP's connection info is built on them.
#include <winsock2.h>
#include <ws2tcpip.h>
// Then the rest of the system.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/win32_text.h"
#include "platform/win32/win32_web_fetch.h"

namespace wgs::win32 {
namespace {

// How long a step of an exchange outside a load may take.
const int kTimeoutMs = static_cast<int>(flashloads::RouteLimits().idle.count());

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool hostCharactersAreSafe(const std::string& host) {
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '\\' || c == '%' || c == '/' || c == '@' || c == '[' || c == ']')
            return false;
    }
    return true;
}

// Closes a WinHTTP handle when it goes.
struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

std::string header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, &value[0], &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::string();
    value.resize(size / sizeof(wchar_t));
    return wideToUtf8(value);
}

// An address of the system's form as the reach rule reads it, and as text.
bool addressOf(const sockaddr* address, flashreach::AddressBytes& bytes, std::string& text) {
    char written[64] = {};
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const auto* a = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        bytes.assign(a, a + 4);
        std::snprintf(written, sizeof written, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        const auto* a = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
        bytes.assign(a, a + 16);
        int at = 0;
        for (int i = 0; i < 16; i += 2) {
            at += std::snprintf(written + at, sizeof written - static_cast<std::size_t>(at), i ? ":%x" : "%x",
                                (a[i] << 8) | a[i + 1]);
        }
    } else {
        return false;
    }
    text = written;
    return true;
}

// The address the request's connection reached.
bool connectedAddress(HINTERNET request, flashreach::AddressBytes& bytes, std::string& text) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof info;
    DWORD size = sizeof info;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) return false;
    return addressOf(reinterpret_cast<const sockaddr*>(&info.RemoteAddress), bytes, text);
}

// How long the request's next step may wait for the server: false, with
// why, once its load is over.
bool timeNextStep(HINTERNET request, const FetchRequest& r, FetchAnswer& answer) {
    int wait = kTimeoutMs;
    if (r.clock != nullptr) {
        if (r.clock->pageGone()) {
            answer.outcome = FetchAnswer::Outcome::PageGone;
            return false;
        }
        wait = static_cast<int>(r.clock->nextWaitMs());
        if (wait == 0) {
            answer.outcome = FetchAnswer::Outcome::Expired;
            return false;
        }
    }
    return WinHttpSetTimeouts(request, wait, wait, wait, wait) != FALSE;
}

// Why a step failed: the load's end where it is over, else the server.
FetchAnswer::Outcome failedStep(const FetchRequest& r) {
    if (r.clock != nullptr && r.clock->pageGone()) return FetchAnswer::Outcome::PageGone;
    if (r.clock != nullptr && r.clock->nextWaitMs() == 0) return FetchAnswer::Outcome::Expired;
    return FetchAnswer::Outcome::Unreachable;
}

}  // namespace

DWORD LoadClock::nextWaitMs() const {
    const auto elapsed = std::chrono::milliseconds(GetTickCount64() - started);
    return static_cast<DWORD>(flashloads::nextWait(limits, elapsed).count());
}

HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

bool HeldBytes::add(std::size_t more) {
    if (!flashloads::routeBytes().take(more)) return false;
    bytes_ += more;
    return true;
}

void HeldBytes::release() {
    if (bytes_) flashloads::routeBytes().giveBack(bytes_);
    bytes_ = 0;
}

std::size_t mostBodyBytesHeld() {
    return flashloads::routeBytes().most();
}

bool parseWebAddress(const std::string& text, WebAddress& out) {
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos) return false;
    const std::string scheme = lower(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    const std::size_t start = colon + 3;
    const std::size_t end = text.find_first_of("/?#", start);
    const std::string authority =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A user name or a password: never sent, and the address is refused.
    if (authority.find('@') != std::string::npos || authority.empty()) return false;
    std::string host;
    std::string port;
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
        if (!flashreach::parseAddress(host)) return false;
    } else {
        const std::size_t portAt = authority.find(':');
        host = authority.substr(0, portAt);
        if (portAt != std::string::npos) port = authority.substr(portAt + 1);
        if (!hostCharactersAreSafe(host)) return false;
    }
    if (host.empty()) return false;
    int number = scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        if (port.size() > 5) return false;
        number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535) return false;
    }
    std::string path = end == std::string::npos ? std::string() : text.substr(end);
    path = path.substr(0, path.find('#'));
    for (char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    if (path.empty() || path.front() != '/') path = "/" + path;
    out.https = scheme == "https";
    out.host = lower(host);
    out.port = number;
    out.path = path;
    out.text = text;
    return true;
}

std::string originOf(const WebAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return std::string(address.https ? "https" : "http") + "://" + (v6 ? "[" : "") + address.host +
           (v6 ? "]" : "") + ":" + std::to_string(address.port);
}

std::string resolveLocation(const WebAddress& base, const std::string& location) {
    const std::size_t scheme = location.find("://");
    if (scheme != std::string::npos && location.find_first_of("/?#") > scheme) return location;
    const std::string origin = originOf(base);
    if (location.rfind("//", 0) == 0) return std::string(base.https ? "https:" : "http:") + location;
    if (location.rfind("/", 0) == 0) return origin + location;
    const std::string path = base.path.substr(0, base.path.find('?'));
    if (location.empty()) return origin + base.path;
    if (location.front() == '?') return origin + path + location;
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

ResolvedHost resolveHost(const std::string& host, flashreach::Reach page) {
    ResolvedHost resolved;
    if (const auto literal = flashreach::parseAddress(host)) {
        resolved.outcome = flashreach::mayReach(page, flashreach::addressReach(*literal))
                               ? FetchAnswer::Outcome::Answered
                               : FetchAnswer::Outcome::OutOfReach;
        if (resolved.outcome == FetchAnswer::Outcome::Answered) resolved.address = host;
        return resolved;
    }
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return resolved;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(utf8ToWide(host).c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return resolved;
    // Every address the name has must lie within the page's reach: a name
    // of the user's machine or network ("localhost", a printer's name) gets
    // nothing sent from a page of the internet, whichever address it gives.
    bool within = true;
    std::string v4;
    std::string v6;
    for (const ADDRINFOW* a = found; a != nullptr && within; a = a->ai_next) {
        flashreach::AddressBytes bytes;
        std::string text;
        if (!addressOf(a->ai_addr, bytes, text)) continue;
        if (!flashreach::mayReach(page, flashreach::addressReach(bytes))) within = false;
        std::string& first = bytes.size() == 4 ? v4 : v6;
        if (first.empty()) first = text;
    }
    FreeAddrInfoW(found);
    if (!within) {
        resolved.outcome = FetchAnswer::Outcome::OutOfReach;
    } else if (!v4.empty() || !v6.empty()) {
        resolved.outcome = FetchAnswer::Outcome::Answered;
        resolved.address = !v4.empty() ? v4 : v6;
    }
    return resolved;
}

FetchAnswer fetchOnce(const FetchRequest& r) {
    FetchAnswer answer;
    // An address, or a name, out of reach gets nothing sent at all.
    ResolvedHost resolved;
    if (r.address.empty()) {
        resolved = resolveHost(r.to.host, r.page);
    } else {
        resolved.outcome = FetchAnswer::Outcome::Answered;
        resolved.address = r.address;
    }
    if (resolved.outcome != FetchAnswer::Outcome::Answered) {
        answer.outcome = resolved.outcome;
        return answer;
    }
    // http goes to the address checked, the name only in its Host header;
    // https goes by name (see the header).
    const bool byName = !flashreach::parseAddress(r.to.host);
    std::string server = r.to.host;
    if (byName && !r.to.https) {
        const auto checked = flashreach::parseAddress(resolved.address);
        if (!checked || !flashreach::mayReach(r.page, flashreach::addressReach(*checked))) {
            answer.outcome = FetchAnswer::Outcome::OutOfReach;
            return answer;
        }
        server =
            resolved.address.find(':') != std::string::npos ? "[" + resolved.address + "]" : resolved.address;
    }
    Handle session{WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) return answer;
    WinHttpSetTimeouts(session.h, kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    Handle connection{
        WinHttpConnect(session.h, utf8ToWide(server).c_str(), static_cast<INTERNET_PORT>(r.to.port), 0)};
    if (!connection.h) return answer;
    Handle request{WinHttpOpenRequest(connection.h, utf8ToWide(r.method).c_str(),
                                      utf8ToWide(r.to.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, r.to.https ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) return answer;
    // Nothing of the user's, and every redirect back to the route.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION |
                     WINHTTP_DISABLE_KEEP_ALIVE;
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) ||
        !WinHttpSetOption(request.h, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon))
        return answer;
    if (server != r.to.host) {
        const bool defaultPort = r.to.port == 80;
        const std::wstring host =
            L"Host: " + utf8ToWide(r.to.host + (defaultPort ? "" : ":" + std::to_string(r.to.port)));
        if (!WinHttpAddRequestHeaders(request.h, host.c_str(), static_cast<DWORD>(-1),
                                      WINHTTP_ADDREQ_FLAG_REPLACE | WINHTTP_ADDREQ_FLAG_ADD))
            return answer;
    }
    std::wstring headers;
    if (r.firstBytesOnly) headers += L"Range: bytes=0-15\r\n";
    if (r.hasBody) {
        headers += L"Content-Type: " +
                   utf8ToWide(r.bodyType.empty() ? "application/x-www-form-urlencoded" : r.bodyType) +
                   L"\r\n";
    }
    const DWORD bodySize = static_cast<DWORD>(r.hasBody ? r.body.size() : 0);
    if (!timeNextStep(request.h, r, answer)) return answer;
    if (!WinHttpSendRequest(request.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1),
                            bodySize ? const_cast<char*>(r.body.data()) : WINHTTP_NO_REQUEST_DATA, bodySize,
                            bodySize, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
        answer.outcome = failedStep(r);
        return answer;
    }
    // Where the name led: nothing of the answer is read from out of reach.
    flashreach::AddressBytes reached;
    if (!connectedAddress(request.h, reached, answer.address) ||
        !flashreach::mayReach(r.page, flashreach::addressReach(reached))) {
        answer.outcome = FetchAnswer::Outcome::OutOfReach;
        return answer;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return answer;
    answer.status = status;
    answer.contentType = header(request.h, WINHTTP_QUERY_CONTENT_TYPE);
    answer.location = header(request.h, WINHTTP_QUERY_LOCATION);
    const std::string declared = header(request.h, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > r.limit) {
        answer.outcome = FetchAnswer::Outcome::TooLarge;
        return answer;
    }
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!timeNextStep(request.h, r, answer)) {
            std::string().swap(answer.body);
            answer.held.release();
            return answer;
        }
        // What has come, once some has: a read of a whole chunk would wait
        // for all of it, and a server trickling a byte at a time would hold
        // the load past its time and its page's end.
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request.h, &available) ||
            (available > 0 &&
             !WinHttpReadData(request.h, chunk.data(),
                              std::min<DWORD>(available, static_cast<DWORD>(chunk.size())), &read))) {
            answer.outcome = failedStep(r);
            std::string().swap(answer.body);
            answer.held.release();
            return answer;
        }
        if (read == 0) break;
        if (answer.body.size() + read > r.limit) {
            answer.outcome = FetchAnswer::Outcome::TooLarge;
            std::string().swap(answer.body);
            answer.held.release();
            return answer;
        }
        // Counted as the room the body takes, which grows by doubling.
        if (answer.body.size() + read > answer.body.capacity()) {
            const std::size_t room = std::min<std::size_t>(
                r.limit, std::max<std::size_t>(answer.body.capacity() * 2, answer.body.size() + read));
            if (!answer.held.add(room - answer.held.size())) {
                answer.outcome = FetchAnswer::Outcome::Busy;
                std::string().swap(answer.body);
                answer.held.release();
                return answer;
            }
            answer.body.reserve(room);
        }
        answer.body.append(chunk.data(), read);
    }
    answer.outcome = FetchAnswer::Outcome::Answered;
    return answer;
}

}  // namespace wgs::win32
