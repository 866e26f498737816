#include "platform/win32/flash_socket_policy.h"

// The sockets' header brings the window system's after its own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace wgs::win32::flashsockets {
namespace {

constexpr char kPolicyRequest[] = "<policy-file-request/>";  // sent with its zero byte
// How long one wait lasts before `stop` is asked again.
constexpr int kSliceMs = 50;

unsigned long long now() {
    return GetTickCount64();
}

int remainingMs(unsigned long long deadline) {
    const unsigned long long t = now();
    return t >= deadline ? 0 : static_cast<int>(deadline - t);
}

// Waits until `socket` can be written (connected) or read, within the
// deadline; 1 ready, 0 timed out, -1 stopped or failed.
int waitFor(SOCKET socket, bool write, unsigned long long deadline, const Stop& stop) {
    for (;;) {
        if (stop && stop()) return -1;
        const int left = remainingMs(deadline);
        if (left == 0) return 0;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        timeval slice{0, static_cast<long>(std::min(left, kSliceMs)) * 1000};
        const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &slice);
        if (n < 0 || FD_ISSET(socket, &failed)) return -1;
        if (n > 0) return 1;
    }
}

SOCKET connectBefore(const Address& address, int port, unsigned long long deadline, const Stop& stop,
                     bool& timedOut) {
    timedOut = false;
    SOCKET s = socket(address.family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    unsigned char target[sizeof address.sockaddr];
    std::memcpy(target, address.sockaddr, sizeof target);
    const u_short netPort = htons(static_cast<u_short>(port));
    if (address.family == AF_INET)
        reinterpret_cast<sockaddr_in*>(target)->sin_port = netPort;
    else
        reinterpret_cast<sockaddr_in6*>(target)->sin6_port = netPort;
    if (connect(s, reinterpret_cast<sockaddr*>(target), address.sockaddrLength) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    const int ready = waitFor(s, true, deadline, stop);
    if (ready != 1) {
        timedOut = ready == 0;
        closesocket(s);
        return INVALID_SOCKET;
    }
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    return s;
}

}  // namespace

std::vector<Address> resolveAll(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::vector<Address> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
            a->ai_addrlen > sizeof(Address::sockaddr))
            continue;
        Address address;
        address.family = a->ai_family;
        address.sockaddrLength = static_cast<int>(a->ai_addrlen);
        std::memcpy(address.sockaddr, a->ai_addr, a->ai_addrlen);
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
            address.bytes.assign(b, b + 4);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            const auto* b = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
            address.bytes.assign(b, b + 16);
        }
        addresses.push_back(std::move(address));
    }
    freeaddrinfo(found);
    return addresses;
}

std::intptr_t connectWithin(const Address& address, int port, int timeoutMs, const Stop& stop,
                            bool& timedOut) {
    const SOCKET s =
        connectBefore(address, port, now() + static_cast<unsigned long long>(timeoutMs), stop, timedOut);
    return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}

std::optional<flashpolicy::PolicyFile> fetchSocketPolicy(const Address& address, int port, int timeoutMs,
                                                         const Stop& stop) {
    const unsigned long long deadline = now() + static_cast<unsigned long long>(timeoutMs);
    bool timedOut = false;
    // Straight to the address that was checked: no proxy stands between.
    const SOCKET s = connectBefore(address, port, deadline, stop, timedOut);
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<flashpolicy::PolicyFile> policy;
    if (send(s, kPolicyRequest, sizeof kPolicyRequest, 0) == static_cast<int>(sizeof kPolicyRequest)) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            if (waitFor(s, false, deadline, stop) != 1) break;
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n < 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            const std::size_t zero = bytes.find('\0');
            if (n == 0 || zero != std::string::npos) {
                // The policy ends at its zero byte, or where the server closed.
                if (zero != std::string::npos) bytes.resize(zero);
                policy = flashpolicy::parsePolicy(bytes);
                break;
            }
            if (bytes.size() > flashpolicy::kMaxPolicyBytes) break;
        }
    }
    closesocket(s);
    return policy;
}

}  // namespace wgs::win32::flashsockets
