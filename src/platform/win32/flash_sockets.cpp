#include "platform/win32/flash_sockets.h"

// The sockets' header brings the window system's after its own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <map>
#include <set>

#include "platform/flash_reach.h"
#include "platform/websocket_frames.h"
#include "platform/win32/flash_socket_policy.h"

// The system's random source (RtlGenRandom), exported by advapi32 under
// this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace wgs::win32 {

using namespace flashsockets;
namespace ws = websocket;

namespace {

// A movie may write a lot at once; the emulator sends each write whole.
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr int kSliceMs = 50;
// Time for the engine's handshake, and for the peer's answer to our close.
constexpr int kHandshakeTimeoutMs = 10000;
constexpr int kCloseAnswerMs = 2000;
// Every view's connections together are far fewer; the rest is room for
// handshakes under way.
constexpr int kMaxSessions = 256;

unsigned long long now() {
    return GetTickCount64();
}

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

bool sendAll(SOCKET s, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent,
                           static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether `s` has bytes (or its end) to read within `ms`.
bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, static_cast<long>(ms) * 1000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

int portOf(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return 0;
        port = port * 10 + (ch - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

// A lock held for a scope.
class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

// One WebSocket and, once permitted, its TCP connection.
struct Connection {
    int view = 0;
    SOCKET ws = INVALID_SOCKET;
    SOCKET tcp = INVALID_SOCKET;  // set and closed under the bridge's lock
    std::atomic<bool> ended{false};
};

struct FlashSocketBridge::State {
    FlashSocketOptions options;
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    std::string secret;
    std::unique_ptr<SocketPolicies> policies;
    std::atomic<bool> stopping{false};
    // Threads serving a connection: bounded, so that connections that never
    // finish their handshake cannot pile up threads.
    std::atomic<int> sessions{0};
    SRWLOCK lock = SRWLOCK_INIT;
    struct View {
        std::function<void()> decided;
        std::set<std::shared_ptr<Connection>> connections;
        std::vector<GrantedSocket> granted;
    };
    std::map<int, View> views;
    int nextView = 1;
    bool winsock = false;

    ~State() {
        if (listener != INVALID_SOCKET) closesocket(listener);
        if (winsock) WSACleanup();
    }

    // Ends a connection from outside its thread: its thread sees it within a
    // slice, and a blocking send to the server is cut short.
    void end(const std::shared_ptr<Connection>& connection) {
        connection->ended = true;
        if (connection->tcp != INVALID_SOCKET) shutdown(connection->tcp, SD_BOTH);
    }
};

namespace {

using State = FlashSocketBridge::State;

// One connection's work, on its own thread.
class Session {
public:
    Session(std::shared_ptr<State> state, SOCKET ws)
        : state_(std::move(state)), ws_(ws), reader_(kMaxMessageBytes) {}
    void run();

private:
    bool stopped() const { return state_->stopping || (connection_ && connection_->ended); }
    bool readHandshake(ws::Handshake& handshake);
    void refuse(int status, const char* reason) { sendAll(ws_, ws::refusal(status, reason)); }
    // Reads what the page sent while the bridge decides; false when the
    // WebSocket must end (endCode_ says how).
    bool pollPage();
    bool handle(std::vector<ws::Message>& messages, bool connected);
    void closeWith(int code);
    void relay();
    void setTcp(SOCKET s);

    std::shared_ptr<State> state_;
    SOCKET ws_;
    std::shared_ptr<Connection> connection_;
    ws::FrameReader reader_;
    std::string head_;
    int endCode_ = 0;          // the close we send, once decided
    bool pageClosed_ = false;  // the page's close came
};

bool Session::readHandshake(ws::Handshake& handshake) {
    const unsigned long long deadline = now() + kHandshakeTimeoutMs;
    char buffer[2048];
    while (ws::headEnd(head_) == std::string::npos) {
        if (state_->stopping || now() >= deadline || head_.size() > ws::kMaxHeadBytes) return false;
        if (!readable(ws_, kSliceMs)) continue;
        const int n = recv(ws_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        head_.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = ws::headEnd(head_);
    auto parsed = ws::parseHandshake(std::string_view(head_).substr(0, end));
    if (!parsed) {
        refuse(400, "Bad Request");
        return false;
    }
    handshake = std::move(*parsed);
    // Frames the engine sent right after its head are the page's first bytes.
    std::vector<ws::Message> early;
    reader_.feed(head_.data() + end, head_.size() - end, early);
    head_.clear();
    if (!early.empty() || reader_.failed()) endCode_ = kCloseProtocol;
    return true;
}

bool Session::handle(std::vector<ws::Message>& messages, bool connected) {
    for (ws::Message& m : messages) {
        switch (m.kind) {
            case ws::Opcode::Ping:
                if (!sendAll(ws_, ws::frame(ws::Opcode::Pong, m.payload))) return false;
                break;
            case ws::Opcode::Pong:
                break;
            case ws::Opcode::Close:
                pageClosed_ = true;
                endCode_ = m.closeCode == ws::kCloseNoCode ? ws::kCloseNormal : m.closeCode;
                return false;
            default:
                // The page speaks only once the bridge has said "connected":
                // nothing of it may go anywhere before the policy allowed it.
                if (!connected) {
                    endCode_ = kCloseProtocol;
                    return false;
                }
                SOCKET tcp = connection_->tcp;
                if (!sendAll(tcp, m.payload)) {
                    endCode_ = 1011;
                    return false;
                }
        }
    }
    messages.clear();
    return true;
}

bool Session::pollPage() {
    if (endCode_ != 0) return false;
    if (stopped()) {
        endCode_ = 1001;
        return false;
    }
    if (!readable(ws_, 0)) return true;
    char buffer[8192];
    const int n = recv(ws_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        pageClosed_ = true;
        endCode_ = ws::kCloseNormal;
        return false;
    }
    std::vector<ws::Message> messages;
    if (!reader_.feed(buffer, static_cast<std::size_t>(n), messages) && messages.empty()) {
        endCode_ = reader_.errorCode();
        return false;
    }
    if (!handle(messages, false)) return false;
    if (reader_.failed()) {
        endCode_ = reader_.errorCode();
        return false;
    }
    return true;
}

// Sends our close (unless the page's came first, which is answered in kind)
// and waits a moment for the page's answer, so that the engine reports the
// code.
void Session::closeWith(int code) {
    sendAll(ws_, ws::closeFrame(code));
    if (pageClosed_) return;
    const unsigned long long deadline = now() + kCloseAnswerMs;
    char buffer[4096];
    ws::FrameReader answer(kMaxMessageBytes);
    while (now() < deadline) {
        if (!readable(ws_, kSliceMs)) continue;
        const int n = recv(ws_, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        std::vector<ws::Message> messages;
        if (!answer.feed(buffer, static_cast<std::size_t>(n), messages)) return;
        for (const auto& m : messages) {
            if (m.kind == ws::Opcode::Close) return;
        }
    }
}

void Session::setTcp(SOCKET s) {
    Locked held(state_->lock);
    connection_->tcp = s;
    // The page went while the connection was being made.
    if (connection_->ended && s != INVALID_SOCKET) shutdown(s, SD_BOTH);
}

void Session::relay() {
    char buffer[64 * 1024];
    for (;;) {
        if (stopped()) {
            endCode_ = 1001;
            return;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(ws_, &set);
        FD_SET(connection_->tcp, &set);
        timeval wait{0, kSliceMs * 1000};
        if (select(0, &set, nullptr, nullptr, &wait) < 0) {
            endCode_ = 1011;
            return;
        }
        if (FD_ISSET(connection_->tcp, &set)) {
            const int n = recv(connection_->tcp, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // The server closed: what it sent went before, then the close.
                endCode_ = n == 0 ? ws::kCloseNormal : 1001;
                return;
            }
            if (!sendAll(ws_, ws::frame(ws::Opcode::Binary,
                                        std::string_view(buffer, static_cast<std::size_t>(n))))) {
                endCode_ = 1001;
                pageClosed_ = true;
                return;
            }
        }
        if (FD_ISSET(ws_, &set)) {
            const int n = recv(ws_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                pageClosed_ = true;
                endCode_ = ws::kCloseNormal;
                return;
            }
            std::vector<ws::Message> messages;
            const bool ok = reader_.feed(buffer, static_cast<std::size_t>(n), messages);
            if (!handle(messages, true)) return;
            if (!ok) {
                endCode_ = reader_.errorCode();
                return;
            }
        }
    }
}

void Session::run() {
    ws::Handshake handshake;
    if (!readHandshake(handshake)) return;
    // "/<secret>/<view>": anything else is not ours.
    const std::string prefix = "/" + state_->secret + "/";
    const std::string viewText = handshake.path.compare(0, prefix.size(), prefix) == 0
                                     ? handshake.path.substr(prefix.size())
                                     : std::string();
    int view = viewText.empty() || viewText.size() > 8 ? -1 : 0;
    for (char ch : viewText) view = view >= 0 && ch >= '0' && ch <= '9' ? view * 10 + (ch - '0') : -1;
    if (view <= 0) {
        refuse(404, "Not Found");
        return;
    }
    // The Origin is the engine's: a frame of http or https that runs the
    // emulator, whose host is the movie's domain.
    const auto origin = ws::parseOrigin(handshake.origin);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) {
        refuse(403, "Forbidden");
        return;
    }
    const bool want = ws::queryValue(handshake.query, "want").has_value();
    const std::string host = ws::queryValue(handshake.query, "host").value_or("");
    const int port = portOf(ws::queryValue(handshake.query, "port").value_or(""));
    if (!isSocketHostName(host) || port == 0) {
        refuse(400, "Bad Request");
        return;
    }
    {
        Locked held(state_->lock);
        auto found = state_->views.find(view);
        if (found == state_->views.end()) {
            refuse(404, "Not Found");
            return;
        }
        if (found->second.connections.size() >= static_cast<std::size_t>(kMaxConnectionsPerView)) {
            refuse(503, "Service Unavailable");
            return;
        }
        connection_ = std::make_shared<Connection>();
        connection_->view = view;
        connection_->ws = ws_;
        found->second.connections.insert(connection_);
    }
    if (sendAll(ws_, ws::acceptResponse(handshake))) {
        const unsigned long long deadline =
            now() + static_cast<unsigned long long>(state_->options.connectTimeoutMs);
        const Stop stop = [this, deadline] { return !pollPage() || now() >= deadline; };
        int code = 0;
        const auto address = endCode_ != 0 ? std::nullopt : resolveOnce(host);
        if (endCode_ != 0) {
            code = endCode_;
        } else if (!address) {
            code = kCloseUnresolved;
        } else if (!flashreach::mayReach(flashreach::pageReach(origin->host),
                                         flashreach::addressReach(address->bytes))) {
            code = kCloseRefused;
        } else if (!state_->policies->granted(*address, origin->host, port, stop)) {
            code = endCode_ != 0 ? endCode_ : now() >= deadline ? kCloseTimedOut : kCloseRefused;
        } else if (want) {
            std::function<void()> decided;
            {
                Locked held(state_->lock);
                auto found = state_->views.find(view);
                if (found != state_->views.end() && found->second.granted.size() < 64) {
                    found->second.granted.push_back(GrantedSocket{handshake.origin, host, port});
                    decided = found->second.decided;
                }
            }
            if (decided) decided();
            code = ws::kCloseNormal;
        } else {
            bool timedOut = false;
            const int left = static_cast<int>(deadline > now() ? deadline - now() : 0);
            const std::intptr_t tcp = connectWithin(*address, port, left, stop, timedOut);
            if (tcp < 0) {
                code = endCode_ != 0                   ? endCode_
                       : timedOut || now() >= deadline ? kCloseTimedOut
                                                       : kCloseUnreachable;
            } else {
                setTcp(static_cast<SOCKET>(tcp));
                if (sendAll(ws_, ws::frame(ws::Opcode::Text, "connected"))) relay();
                code = endCode_ != 0 ? endCode_ : ws::kCloseNormal;
            }
        }
        if (want && code != ws::kCloseNormal && !pageClosed_ && code < 4000) code = kCloseRefused;
        closeWith(code);
    }
    Locked held(state_->lock);
    if (connection_->tcp != INVALID_SOCKET) closesocket(connection_->tcp);
    connection_->tcp = INVALID_SOCKET;
    auto found = state_->views.find(view);
    if (found != state_->views.end()) found->second.connections.erase(connection_);
}

struct Job {
    std::shared_ptr<State> state;
    SOCKET ws;
};

DWORD WINAPI serveConnection(LPVOID data) {
    std::unique_ptr<Job> job(static_cast<Job*>(data));
    {
        Session session(job->state, job->ws);
        session.run();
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
    auto state = std::make_shared<State>();
    state->options = options;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    state->winsock = true;
    state->secret = randomSecret();
    if (state->secret.empty()) return nullptr;
    state->policies = std::make_unique<SocketPolicies>(options.policyTimeoutMs, options.masterPolicyPort,
                                                       options.noPolicyMemoryMs);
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
    for (auto& [number, view] : state_->views) {
        for (const auto& connection : view.connections) state_->end(connection);
    }
}

int FlashSocketBridge::port() const {
    return state_->port;
}

int FlashSocketBridge::openView(std::function<void()> decided) {
    Locked held(state_->lock);
    const int view = state_->nextView++;
    state_->views[view].decided = std::move(decided);
    return view;
}

std::string FlashSocketBridge::viewUrl(int view) const {
    return "ws://127.0.0.1:" + std::to_string(state_->port) + "/" + state_->secret + "/" +
           std::to_string(view);
}

void FlashSocketBridge::endView(int view) {
    Locked held(state_->lock);
    auto found = state_->views.find(view);
    if (found == state_->views.end()) return;
    for (const auto& connection : found->second.connections) state_->end(connection);
    state_->views.erase(found);
}

void FlashSocketBridge::closeConnections(int view) {
    Locked held(state_->lock);
    auto found = state_->views.find(view);
    if (found == state_->views.end()) return;
    for (const auto& connection : found->second.connections) state_->end(connection);
}

int FlashSocketBridge::connections(int view) const {
    Locked held(state_->lock);
    auto found = state_->views.find(view);
    return found == state_->views.end() ? 0 : static_cast<int>(found->second.connections.size());
}

std::vector<GrantedSocket> FlashSocketBridge::takeGranted(int view) {
    Locked held(state_->lock);
    auto found = state_->views.find(view);
    std::vector<GrantedSocket> granted;
    if (found != state_->views.end()) granted.swap(found->second.granted);
    return granted;
}

}  // namespace wgs::win32
