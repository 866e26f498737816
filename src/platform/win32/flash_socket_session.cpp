// The sockets' header first: the internal header brings it.
#include <algorithm>

#include "platform/flash/reach.h"
#include "platform/flash/websocket_frames.h"
#include "platform/win32/flash_sockets_internal.h"

namespace wgs::win32 {

using namespace flashsockets;
namespace ws = websocket;

namespace {

// A movie's write travels as one message. The page's bytes wait for a slow
// server in no queue here: the send to it blocks this connection's reading,
// so a connection holds at most one message (the reader's, a few times
// over), far below socketrules::kMaxHeldBytesPerConnection.
using socketrules::kMaxMessageBytes;
constexpr int kSliceMs = 50;
// Time for the engine's handshake, and for the peer's answer to our close.
constexpr int kHandshakeTimeoutMs = 10000;
constexpr int kCloseAnswerMs = 2000;
unsigned long long now() {
    return GetTickCount64();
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
    // "/<secret>/<view>-<view's key>": anything else is not ours, and a page
    // of one view cannot speak for another.
    const std::string prefix = "/" + state_->secret + "/";
    const std::string viewText = handshake.path.compare(0, prefix.size(), prefix) == 0
                                     ? handshake.path.substr(prefix.size())
                                     : std::string();
    const std::size_t dash = viewText.find('-');
    int view = dash == std::string::npos || dash == 0 || dash > 8 ? -1 : 0;
    for (std::size_t i = 0; view >= 0 && i < dash; ++i)
        view = viewText[i] >= '0' && viewText[i] <= '9' ? view * 10 + (viewText[i] - '0') : -1;
    if (view > 0) {
        Locked held(state_->lock);
        auto found = state_->views.find(view);
        if (found == state_->views.end() || found->second.key.empty() ||
            viewText.compare(dash + 1, std::string::npos, found->second.key) != 0)
            view = -1;
    }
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
    int status = 0;
    {
        Locked held(state_->lock);
        auto found = state_->views.find(view);
        if (found == state_->views.end()) {
            status = 404;
        } else if (found->second.connections.size() >= static_cast<std::size_t>(kMaxConnectionsPerView)) {
            status = 503;
        } else {
            connection_ = std::make_shared<Connection>();
            connection_->view = view;
            connection_->ws = ws_;
            found->second.connections.insert(connection_);
        }
    }
    // Answered outside the lock: nothing that may block is done under it.
    if (status != 0) {
        refuse(status, status == 404 ? "Not Found" : "Service Unavailable");
        return;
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
                if (found != state_->views.end() && found->second.granted.size() < kMaxPairsPerView) {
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

}  // namespace

void serveBridgeConnection(const std::shared_ptr<State>& state, SOCKET ws) {
    Session session(state, ws);
    session.run();
}

}  // namespace wgs::win32
