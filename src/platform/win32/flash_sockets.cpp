#include "platform/win32/flash_sockets.h"

#include <exception>

// The sockets' header first: the internal header brings it.
#include "platform/win32/flash_sockets_internal.h"

// The system's random source (RtlGenRandom), exported by advapi32 under
// this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace wgs::win32 {

using namespace flashsockets;

namespace {

// Every view's connections together are far fewer; the rest is room for
// handshakes under way.
constexpr int kMaxSessions = 256;

std::string randomSecret() {
    unsigned char bytes[16] = {};
    if (!SystemFunction036(bytes, sizeof bytes)) return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

// Whether `s` has a connection to accept within `ms`.
bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, static_cast<long>(ms) * 1000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

using State = FlashSocketBridge::State;

struct Job {
    std::shared_ptr<State> state;
    SOCKET ws;
};

DWORD WINAPI serveConnection(LPVOID data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    // A page that stops reading while the server sends must not hold this
    // thread in a send for ever: the send gives up, and the connection ends.
    const DWORD sendTimeoutMs = 10000;
    setsockopt(job->ws, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeoutMs),
               sizeof sendTimeoutMs);
    try {
        serveBridgeConnection(job->state, job->ws);
    } catch (const std::exception&) {
        // Out of memory in this connection: it ends, the program goes on.
    }
    closesocket(job->ws);
    --job->state->sessions;
    return 0;
}

DWORD WINAPI acceptConnections(LPVOID data) {
    std::shared_ptr<State> state = *static_cast<std::shared_ptr<State>*>(data);
    delete static_cast<std::shared_ptr<State>*>(data);
    while (!state->stopping) {
        if (!readable(state->listener, 100)) continue;
        const SOCKET ws = accept(state->listener, nullptr, nullptr);
        if (ws == INVALID_SOCKET) continue;
        if (state->sessions >= kMaxSessions) {
            closesocket(ws);
            continue;
        }
        ++state->sessions;
        auto* job = new Job{state, ws};
        HANDLE thread = CreateThread(nullptr, 256 * 1024, serveConnection, job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr) {
            delete job;
            closesocket(ws);
            --state->sessions;
            continue;
        }
        CloseHandle(thread);
    }
    return 0;
}

}  // namespace

std::unique_ptr<FlashSocketBridge> FlashSocketBridge::start(const FlashSocketOptions& options) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    const std::string secret = randomSecret();
    if (secret.empty()) {
        WSACleanup();
        return nullptr;
    }
    auto state = std::make_shared<State>(options, secret);
    state->winsock = true;
    state->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (state->listener == INVALID_SOCKET) return nullptr;
    // No other program may take the port over from under the bridge.
    BOOL exclusive = TRUE;
    setsockopt(state->listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int size = sizeof address;
    if (bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state->listener, SOMAXCONN) != 0 ||
        getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return nullptr;
    state->port = ntohs(address.sin_port);
    auto* held = new std::shared_ptr<State>(state);
    HANDLE thread = CreateThread(nullptr, 0, acceptConnections, held, 0, nullptr);
    if (thread == nullptr) {
        delete held;
        return nullptr;
    }
    CloseHandle(thread);
    std::unique_ptr<FlashSocketBridge> bridge(new FlashSocketBridge());
    bridge->state_ = std::move(state);
    return bridge;
}

FlashSocketBridge::~FlashSocketBridge() {
    state_->stopping = true;
    Locked held(state_->lock);
    for (const auto& connection : state_->views.endAll()) state_->end(connection);
}

int FlashSocketBridge::port() const {
    return state_->port;
}

int FlashSocketBridge::openView(Granted granted) {
    // Made outside the lock; a view without a key is never served.
    std::string key = randomSecret();
    Locked held(state_->lock);
    return state_->views.open(std::move(key), std::move(granted));
}

std::string FlashSocketBridge::viewUrl(int view) const {
    Locked held(state_->lock);
    return "ws://127.0.0.1:" + std::to_string(state_->port) + state_->views.path(view);
}

void FlashSocketBridge::endView(int view) {
    Locked held(state_->lock);
    for (const auto& connection : state_->views.end(view)) state_->end(connection);
}

void FlashSocketBridge::closeConnections(int view) {
    Locked held(state_->lock);
    for (const auto& connection : state_->views.connections(view)) state_->end(connection);
}

int FlashSocketBridge::connections(int view) const {
    Locked held(state_->lock);
    return state_->views.count(view);
}

}  // namespace wgs::win32
