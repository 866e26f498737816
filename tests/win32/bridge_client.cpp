#include "bridge_client.h"

// The sockets' header brings the window system's after its own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

namespace wgs::win32::testing {
namespace {

bool winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string need(SOCKET s, std::size_t n, int timeoutMs) {
    std::string bytes;
    DWORD timeout = static_cast<DWORD>(timeoutMs);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    while (bytes.size() < n) {
        char buffer[256];
        const int got =
            recv(s, buffer, static_cast<int>(std::min<std::size_t>(sizeof buffer, n - bytes.size())), 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace

std::intptr_t silentListener(int& port) {
    if (!winsock()) return -1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 16) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return static_cast<std::intptr_t>(s);
}

namespace {

struct Serving {
    SOCKET listener;
    std::string answer;
};

// Ends when the listener is closed: accept() fails.
DWORD WINAPI servePolicies(LPVOID data) {
    std::unique_ptr<Serving> s(static_cast<Serving*>(data));
    for (;;) {
        const SOCKET c = accept(s->listener, nullptr, nullptr);
        if (c == INVALID_SOCKET) return 0;
        need(c, 23, 3000);  // "<policy-file-request/>" and its zero byte
        send(c, s->answer.data(), static_cast<int>(s->answer.size()), 0);
        closesocket(c);
    }
}

}  // namespace

std::intptr_t policyServer(int& port, const std::string& policy) {
    const std::intptr_t listener = silentListener(port);
    if (listener < 0) return -1;
    auto* serving = new Serving{static_cast<SOCKET>(listener), policy + std::string(1, '\0')};
    HANDLE thread = CreateThread(nullptr, 0, servePolicies, serving, 0, nullptr);
    if (thread == nullptr) {
        delete serving;
        closesocket(static_cast<SOCKET>(listener));
        return -1;
    }
    CloseHandle(thread);
    return listener;
}

std::intptr_t openBridgeSocket(const std::string& viewUrl, const std::string& origin, const std::string& host,
                               int port, bool want) {
    if (!winsock()) return -1;
    const std::string prefix = "ws://127.0.0.1:";
    if (viewUrl.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::size_t slash = viewUrl.find('/', prefix.size());
    const int bridgePort = std::stoi(viewUrl.substr(prefix.size(), slash - prefix.size()));
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(bridgePort));
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        return -1;
    }
    const std::string head = "GET " + viewUrl.substr(slash) + (want ? "?want&host=" : "?host=") + host +
                             "&port=" + std::to_string(port) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                             "Origin: " +
                             origin + "\r\n\r\n";
    send(s, head.data(), static_cast<int>(head.size()), 0);
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        const std::string byte = need(s, 1, 5000);
        if (byte.empty()) break;
        answer += byte;
    }
    if (answer.compare(0, 12, "HTTP/1.1 101") != 0) {
        closesocket(s);
        return -1;
    }
    return static_cast<std::intptr_t>(s);
}

int closeCodeWithin(std::intptr_t socket, int timeoutMs) {
    const SOCKET s = static_cast<SOCKET>(socket);
    for (;;) {
        const std::string header = need(s, 2, timeoutMs);
        if (header.size() < 2) return 0;
        const std::string payload = need(s, static_cast<unsigned char>(header[1]) & 0x7F, timeoutMs);
        if ((header[0] & 0x0F) == 0x8)
            return payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                             static_cast<unsigned char>(payload[1])
                                       : 1005;
    }
}

void closeSocket(std::intptr_t socket) {
    if (socket >= 0) closesocket(static_cast<SOCKET>(socket));
}

}  // namespace wgs::win32::testing
