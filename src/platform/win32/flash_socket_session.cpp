// The sockets' header first: the internal header brings it.
#include <algorithm>
#include <optional>
#include <vector>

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

using State = FlashSocketBridge::State;
using Do = flash::SocketAdmission::Do;

long long nowMs() {
    return static_cast<long long>(now());
}

const char* reasonOf(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 503:
            return "Service Unavailable";
        default:
            return "Not Found";
    }
}

// One connection's work, on its own thread: the WebSocket's transport, and
// the admission of the Flash core, which decides.
class Session {
public:
    Session(std::shared_ptr<State> state, SOCKET ws)
        : state_(std::move(state)), ws_(ws), reader_(kMaxMessageBytes) {}
    void run();

private:
    bool readHandshake(ws::Handshake& handshake);
    void refuse(int status) { sendAll(ws_, ws::refusal(status, reasonOf(status))); }
    // Tells the admission what happened while a blocking call waits: the
    // page's messages, its close, the page or the bridge going, the time.
    // True when the waiting should end: the admission has.
    bool interrupted();
    // Feeds what the page sent to the admission, and writes to the server
    // what it says to; false once it has ended.
    bool handle(std::vector<ws::Message>& messages);
    // Does what the admission says until it opens the relay or ends.
    void decide(Do next);
    void grant();
    void relay();
    void closeWith(int code);
    void setTcp(SOCKET s);

    std::shared_ptr<State> state_;
    SOCKET ws_;
    int view_ = 0;
    std::shared_ptr<Connection> connection_ = std::make_shared<Connection>();
    std::optional<flash::SocketAdmission> admission_;
    std::vector<Address> addresses_;
    ws::FrameReader reader_;
    std::string head_;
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
        refuse(400);
        return false;
    }
    handshake = std::move(*parsed);
    head_.erase(0, end);
    return true;
}

bool Session::handle(std::vector<ws::Message>& messages) {
    for (ws::Message& m : messages) {
        if (admission_->ended()) break;
        switch (m.kind) {
            case ws::Opcode::Ping:
                if (!sendAll(ws_, ws::frame(ws::Opcode::Pong, m.payload))) {
                    pageClosed_ = true;
                    admission_->failed(flash::SocketAdmission::kGoingAway);
                }
                break;
            case ws::Opcode::Pong:
                break;
            case ws::Opcode::Close:
                pageClosed_ = true;
                admission_->pageClosed(m.closeCode);
                break;
            default:
                if (admission_->pageSent(m.payload.size()) != Do::Forward) break;
                // The page's bytes wait for a slow server in no queue here:
                // the send blocks this connection's reading instead.
                if (!sendAll(connection_->tcp, m.payload)) {
                    admission_->failed(flash::SocketAdmission::kServerError);
                    break;
                }
                admission_->written(m.payload.size());
        }
    }
    messages.clear();
    if (reader_.failed()) admission_->failed(reader_.errorCode());
    return !admission_->ended();
}

bool Session::interrupted() {
    if (state_->stopping || connection_->ended) admission_->pageGone();
    admission_->timePassed(nowMs());
    if (admission_->ended()) return true;
    if (!readable(ws_, 0)) return false;
    char buffer[8192];
    const int n = recv(ws_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        pageClosed_ = true;
        admission_->pageClosed(ws::kCloseNoCode);
        return true;
    }
    std::vector<ws::Message> messages;
    reader_.feed(buffer, static_cast<std::size_t>(n), messages);
    return !handle(messages);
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

void Session::grant() {
    // Handed to the view only while the page that asked is on show: a page
    // that went meanwhile has ended the connection, under the same lock.
    flash::BridgeViews<Connection>::Granted granted;
    {
        Locked held(state_->lock);
        if (!connection_->ended && !state_->stopping) granted = state_->views.granted(view_);
    }
    if (granted) granted(admission_->host(), admission_->port());
}

void Session::decide(Do next) {
    const Stop stop = [this] { return interrupted(); };
    for (;;) {
        if (next == Do::Grant) grant();
        if (admission_->ended() || next == Do::Open) return;
        switch (next) {
            case Do::Resolve: {
                addresses_ = resolveAll(admission_->host());
                std::vector<flash::AddressBytes> bytes;
                for (const Address& a : addresses_) bytes.push_back(a.bytes);
                if (interrupted()) return;
                Locked held(state_->lock);
                next = admission_->resolved(bytes, state_->answers, nowMs());
                break;
            }
            case Do::AskPolicy: {
                const auto policy =
                    fetchSocketPolicy(addresses_[admission_->addressIndex()], admission_->policyPort(),
                                      state_->options.policyTimeoutMs, stop);
                // An answer cut short says nothing of the host.
                if (interrupted()) return;
                Locked held(state_->lock);
                next = admission_->policyAnswered(policy, state_->answers, nowMs());
                break;
            }
            case Do::Connect: {
                bool timedOut = false;
                const std::intptr_t tcp =
                    connectWithin(addresses_[admission_->addressIndex()], admission_->port(),
                                  static_cast<int>(admission_->timeLeftMs(nowMs())), stop, timedOut);
                if (tcp < 0) {
                    next = admission_->connectFailed(nowMs());
                    break;
                }
                setTcp(static_cast<SOCKET>(tcp));
                if (interrupted()) return;
                next = admission_->connected();
                break;
            }
            default:
                // Nothing to do while the page speaks: only its close or the
                // time can come.
                if (interrupted()) return;
                Sleep(kSliceMs);
                next = Do::Nothing;
        }
    }
}

void Session::relay() {
    if (!sendAll(ws_, ws::frame(ws::Opcode::Text, "connected"))) {
        pageClosed_ = true;
        admission_->failed(flash::SocketAdmission::kGoingAway);
        return;
    }
    char buffer[64 * 1024];
    while (!admission_->ended()) {
        if (state_->stopping || connection_->ended) {
            admission_->pageGone();
            return;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(ws_, &set);
        FD_SET(connection_->tcp, &set);
        timeval wait{0, kSliceMs * 1000};
        if (select(0, &set, nullptr, nullptr, &wait) < 0) {
            admission_->failed(flash::SocketAdmission::kServerError);
            return;
        }
        if (FD_ISSET(connection_->tcp, &set)) {
            const int n = recv(connection_->tcp, buffer, sizeof buffer, 0);
            if (n <= 0) {
                admission_->serverClosed(n == 0);
                return;
            }
            if (!sendAll(ws_, ws::frame(ws::Opcode::Binary,
                                        std::string_view(buffer, static_cast<std::size_t>(n))))) {
                pageClosed_ = true;
                admission_->failed(flash::SocketAdmission::kGoingAway);
                return;
            }
        }
        if (FD_ISSET(ws_, &set)) {
            const int n = recv(ws_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                pageClosed_ = true;
                admission_->pageClosed(ws::kCloseNoCode);
                return;
            }
            std::vector<ws::Message> messages;
            reader_.feed(buffer, static_cast<std::size_t>(n), messages);
            handle(messages);
        }
    }
}

void Session::run() {
    ws::Handshake handshake;
    if (!readHandshake(handshake)) return;
    flash::BridgeRequest request;
    {
        Locked held(state_->lock);
        request = state_->views.admit(handshake.path, handshake.origin, handshake.query, connection_);
    }
    // Answered outside the lock: nothing that may block is done under it.
    if (request.status != 0) {
        refuse(request.status);
        return;
    }
    view_ = request.view;
    admission_.emplace(request.ask, state_->options, nowMs());
    if (sendAll(ws_, ws::acceptResponse(handshake))) {
        // Frames the engine sent right after its head are the page's first bytes.
        std::vector<ws::Message> early;
        reader_.feed(head_.data(), head_.size(), early);
        head_.clear();
        if (handle(early)) decide(admission_->start());
        if (admission_->open()) relay();
        closeWith(admission_->closeCode());
    }
    Locked held(state_->lock);
    if (connection_->tcp != INVALID_SOCKET) closesocket(connection_->tcp);
    connection_->tcp = INVALID_SOCKET;
    state_->views.release(view_, connection_.get());
}

}  // namespace

void serveBridgeConnection(const std::shared_ptr<State>& state, SOCKET ws) {
    Session session(state, ws);
    session.run();
}

}  // namespace wgs::win32
