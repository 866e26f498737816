// The socket bridge on real sockets: WebSocket clients of the test's own (as
// the engine would connect), game and policy servers on 127.0.0.1 in threads.
#include "platform/gtk/flash/socket_bridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wgs::flash {
namespace {

const std::string kRequest("<policy-file-request/>\0", 23);

std::string policyFor(const std::string& domain, const std::string& ports) {
    return "<cross-domain-policy><allow-access-from domain=\"" + domain + "\" to-ports=\"" + ports +
           "\"/></cross-domain-policy>" + std::string(1, '\0');
}

// A server on 127.0.0.1: a connection that starts with a policy request gets
// `policy` (none: closed unanswered; kHoldPolicy: held open unanswered until
// the other side closes); any other is a game connection, which echoes, keeps
// quiet, or answers once and closes. A deaf server reads nothing at all.
enum class Game { Echo, Hold, AnswerAndClose, Deaf };
const std::string kHoldPolicy = "hold";

class Server {
public:
    explicit Server(std::string policy, Game mode = Game::Echo) : policy_(std::move(policy)), mode_(mode) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 32);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Server() {
        stopping_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int c : connections_) shutdown(c, SHUT_RDWR);
        }
        for (auto& t : threads_) t.join();
        for (int c : connections_) close(c);
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    void setPolicy(const std::string& policy) {
        std::lock_guard<std::mutex> lock(mutex_);
        policy_ = policy;
    }

    int port = 0;
    std::atomic<int> policyRequests{0};
    std::atomic<int> games{0};
    std::atomic<int> gamesEnded{0};
    std::atomic<int> policiesEnded{0};  // held policy questions the other side gave up

private:
    void acceptLoop() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(c);
            threads_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        if (mode_ == Game::Deaf) {
            ++games;
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        std::string first;
        char buffer[65536];
        bool game = false;
        for (;;) {
            ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (!game) {
                first.append(buffer, static_cast<size_t>(n));
                if (kRequest.compare(0, std::min(first.size(), kRequest.size()), first, 0,
                                     std::min(first.size(), kRequest.size())) == 0) {
                    if (first.size() < kRequest.size()) continue;
                    ++policyRequests;
                    std::string policy;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        policy = policy_;
                    }
                    if (policy == kHoldPolicy) {
                        while (recv(c, buffer, sizeof buffer, 0) > 0) {
                        }
                        ++policiesEnded;
                        return;
                    }
                    if (!policy.empty()) send(c, policy.data(), policy.size(), MSG_NOSIGNAL);
                    shutdown(c, SHUT_RDWR);
                    return;
                }
                game = true;
                ++games;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buffer, static_cast<size_t>(n));
            }
            if (mode_ == Game::Echo) send(c, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            if (mode_ == Game::AnswerAndClose) {
                send(c, "answer", 6, MSG_NOSIGNAL);
                break;
            }
        }
        if (game) ++gamesEnded;
        shutdown(c, SHUT_RDWR);
    }

    std::string policy_;
    Game mode_;
    std::atomic<bool> stopping_{false};
    int fd_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::string received_;
};

bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One WebSocket to the bridge, as the engine opens it.
struct Client {
    SoupWebsocketConnection* ws = nullptr;
    int status = 0;  // of a refused handshake
    bool done = false;
    bool connected = false;  // the bridge said so
    bool closed = false;
    int closeCode = 0;
    std::string received;

    Client(SoupSession* session, const std::string& url, const std::string& origin) {
        SoupMessage* message = soup_message_new("GET", url.c_str());
        soup_session_websocket_connect_async(session, message, origin.empty() ? nullptr : origin.c_str(),
                                             nullptr, G_PRIORITY_DEFAULT, nullptr, onConnected, this);
        g_object_unref(message);
        runUntil([this] { return done; });
    }
    ~Client() {
        if (ws != nullptr) {
            g_signal_handlers_disconnect_by_data(ws, this);
            g_object_unref(ws);
        }
    }
    static void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
        Client* self = static_cast<Client*>(data);
        GError* error = nullptr;
        self->ws = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
        self->done = true;
        if (self->ws == nullptr) {
            SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
            self->status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : -1;
            g_clear_error(&error);
            return;
        }
        g_signal_connect(self->ws, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer d) {
                             Client* c = static_cast<Client*>(d);
                             gsize size = 0;
                             const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                             if (type == SOUP_WEBSOCKET_DATA_TEXT && std::string(data, size) == "connected")
                                 c->connected = true;
                             else
                                 c->received.append(data, size);
                         }),
                         self);
        g_signal_connect(self->ws, "closed", G_CALLBACK(+[](SoupWebsocketConnection* ws, gpointer d) {
                             Client* c = static_cast<Client*>(d);
                             c->closed = true;
                             c->closeCode = soup_websocket_connection_get_close_code(ws);
                         }),
                         self);
    }
    void send(const std::string& bytes) {
        if (soup_websocket_connection_get_state(ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
        soup_websocket_connection_send_binary(ws, bytes.data(), bytes.size());
    }
};

class SocketBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { session = soup_session_new(); }
    void TearDown() override {
        bridge.reset();
        g_object_unref(session);
    }
    void start(BridgeOptions options = BridgeOptions()) {
        bridge = SocketBridge::start(options);
        ASSERT_NE(bridge, nullptr);
        view =
            bridge->openView([this](const std::string& host, int port) { granted.emplace_back(host, port); });
    }
    std::unique_ptr<Client> connect(int port, const std::string& origin = kOrigin) {
        return std::make_unique<Client>(session, bridge->proxyUrl(view, "127.0.0.1", port), origin);
    }
    // A wish of the view's page for host:port, as the frame script sends it.
    std::unique_ptr<Client> wish(const std::string& host, int port, const std::string& origin = kOrigin) {
        return std::make_unique<Client>(
            session, bridge->viewUrl(view) + "?want&host=" + host + "&port=" + std::to_string(port), origin);
    }

    static constexpr const char* kOrigin = "http://127.0.0.1:8000";
    SoupSession* session = nullptr;
    std::unique_ptr<SocketBridge> bridge;
    int view = 0;
    std::vector<std::pair<std::string, int>> granted;  // handed to the view
};

TEST_F(SocketBridgeTest, CarriesEveryByteValueBothWaysAndTheMovieCloseReachesTheServer) {
    start();
    Server server(policyFor("127.0.0.1", "*"));
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += all;

    auto client = connect(server.port);
    ASSERT_NE(client->ws, nullptr) << client->status;
    ASSERT_TRUE(runUntil([&] { return client->connected; }));
    client->send(all);
    ASSERT_TRUE(runUntil([&] { return client->received.size() >= all.size(); }));
    EXPECT_EQ(client->received, all);
    EXPECT_EQ(server.received(), all);
    // The movie closes: the server sees the end.
    soup_websocket_connection_close(client->ws, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    EXPECT_TRUE(runUntil([&] { return server.gamesEnded == 1; }));
    EXPECT_EQ(bridge->connections(view), 0);
}

TEST_F(SocketBridgeTest, AServerThatClosesClosesTheMovieSocketAfterItsLastBytes) {
    start();
    Server server(policyFor("*", "*"), Game::AnswerAndClose);
    auto client = connect(server.port);
    ASSERT_TRUE(runUntil([&] { return client->connected; }));
    client->send("hello");
    ASSERT_TRUE(runUntil([&] { return client->closed; }));
    EXPECT_EQ(client->received, "answer");
    EXPECT_EQ(client->closeCode, SOUP_WEBSOCKET_CLOSE_NORMAL);
    EXPECT_EQ(bridge->connections(view), 0);
}

TEST_F(SocketBridgeTest, RefusesWithoutAGrantingPolicyAndSendsNothingOfTheMovie) {
    start();
    struct Case {
        const char* name;
        std::string (*policy)(int port);
    };
    const Case cases[] = {
        {"no policy", [](int) { return std::string(); }},
        {"another domain", [](int port) { return policyFor("example.com", std::to_string(port)); }},
        {"other ports", [](int port) { return policyFor("*", std::to_string(port + 1)); }},
        {"not a policy", [](int) { return std::string("<html>hello</html>") + std::string(1, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server("");
        Server withPolicy(c.policy(server.port));
        // The policy comes from the target port itself: the one of the
        // second server, which is the target here.
        auto client = connect(withPolicy.port);
        ASSERT_NE(client->ws, nullptr);
        ASSERT_TRUE(runUntil([&] { return client->closed; }));
        EXPECT_EQ(client->closeCode, kCloseRefused);
        EXPECT_FALSE(client->connected);
        EXPECT_EQ(withPolicy.games, 0);
        EXPECT_GE(withPolicy.policyRequests, 1);
    }
}

TEST_F(SocketBridgeTest, AsksTheMasterFirstAndRemembersItsAnswerForTheRun) {
    Server master(policyFor("*", "*"));
    BridgeOptions options;
    options.masterPolicyPort = master.port;
    start(options);
    Server server("");  // no policy of its own: the master's grant is enough
    for (int i = 0; i < 3; ++i) {
        auto client = connect(server.port);
        ASSERT_TRUE(runUntil([&] { return client->connected; }));
    }
    EXPECT_EQ(master.policyRequests, 1);
    EXPECT_EQ(server.policyRequests, 0);
}

TEST_F(SocketBridgeTest, AHostWithoutAPolicyIsAskedAgainAfterAWhile) {
    BridgeOptions options;
    options.noPolicyMemoryMs = 600;
    start(options);
    Server server("");
    auto first = connect(server.port);
    ASSERT_TRUE(runUntil([&] { return first->closed; }));
    EXPECT_EQ(first->closeCode, kCloseRefused);
    const int asked = server.policyRequests;
    // The server starts serving its policy: not asked again at once...
    server.setPolicy(policyFor("*", "*"));
    auto soon = connect(server.port);
    ASSERT_TRUE(runUntil([&] { return soon->closed; }));
    EXPECT_EQ(soon->closeCode, kCloseRefused);
    EXPECT_EQ(server.policyRequests, asked);
    // ...but once the memory of its silence has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto later = connect(server.port);
    EXPECT_TRUE(runUntil([&] { return later->connected; }));
}

TEST_F(SocketBridgeTest, ARefusedConnectionFailsAtOnceAndASilentHostAfterTheTimeout) {
    Server master(policyFor("*", "*"));
    BridgeOptions options;
    options.masterPolicyPort = master.port;
    options.connectTimeoutMs = 1500;
    start(options);

    // A port where nothing listens: refused at once.
    int closedPort = 0;
    {
        Server gone("");
        closedPort = gone.port;
    }
    auto start = std::chrono::steady_clock::now();
    auto refused = connect(closedPort);
    ASSERT_TRUE(runUntil([&] { return refused->closed; }));
    EXPECT_EQ(refused->closeCode, kCloseUnreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    // A listener whose queue is full drops new connections without an answer.
    int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(full, 0);
    socklen_t size = sizeof address;
    getsockname(full, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(f);
    }
    start = std::chrono::steady_clock::now();
    auto silent = connect(ntohs(address.sin_port));
    ASSERT_TRUE(runUntil([&] { return silent->closed; }));
    EXPECT_EQ(silent->closeCode, kCloseTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    for (int f : fillers) close(f);
    close(full);
}

// Any http or https page may ask; the reach rule and the policy decide, for a
// connection and a wish alike.
TEST_F(SocketBridgeTest, APageFromTheInternetReachesNoLoopbackAddressNorAsksItAnything) {
    start();
    Server server(policyFor("*", "*"));
    for (const char* origin : {"http://games.example.com", "https://evil.test:18080"}) {
        SCOPED_TRACE(origin);
        std::unique_ptr<Client> clients[] = {connect(server.port, origin),
                                             wish("127.0.0.1", server.port, origin)};
        for (auto& client : clients) {
            ASSERT_NE(client->ws, nullptr);
            ASSERT_TRUE(runUntil([&] { return client->closed; }));
            EXPECT_EQ(client->closeCode, kCloseRefused);
        }
    }
    // Not even a policy question reached the port.
    EXPECT_EQ(server.policyRequests, 0);
    EXPECT_EQ(server.games, 0);
    EXPECT_TRUE(granted.empty());
}

TEST_F(SocketBridgeTest, AWishIsDecidedAsAConnectionWouldBeAndOnlyAGrantedOneReachesTheView) {
    start();
    Server withPolicy(policyFor("127.0.0.1", "*"));
    Server without("");
    auto yes = wish("127.0.0.1", withPolicy.port);
    auto no = wish("127.0.0.1", without.port);
    ASSERT_NE(yes->ws, nullptr);
    ASSERT_NE(no->ws, nullptr);
    ASSERT_TRUE(runUntil([&] { return yes->closed && no->closed; }));
    EXPECT_EQ(yes->closeCode, SOUP_WEBSOCKET_CLOSE_NORMAL);
    EXPECT_EQ(no->closeCode, kCloseRefused);
    EXPECT_FALSE(yes->connected);
    // Asked for its policy, never connected to.
    EXPECT_GE(withPolicy.policyRequests, 1);
    EXPECT_EQ(withPolicy.games + without.games, 0);
    EXPECT_EQ(granted, (std::vector<std::pair<std::string, int>>{{"127.0.0.1", withPolicy.port}}));
    EXPECT_EQ(bridge->connections(view), 0);
}

TEST_F(SocketBridgeTest, AWishBeingDecidedEndsWithItsPageAndIsNeverHandedOver) {
    BridgeOptions options;
    options.policyTimeoutMs = 20000;
    start(options);
    Server slow(kHoldPolicy);
    auto pending = wish("127.0.0.1", slow.port);
    ASSERT_NE(pending->ws, nullptr);
    ASSERT_TRUE(runUntil([&] { return slow.policyRequests == 1; }));
    EXPECT_EQ(bridge->connections(view), 1);
    const auto left = std::chrono::steady_clock::now();
    bridge->closeConnections(view);
    // The question to the server ends at once, not when its time is up.
    EXPECT_TRUE(runUntil([&] { return pending->closed && slow.policiesEnded == 1; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(3000));
    slow.setPolicy(policyFor("*", "*"));
    runUntil([] { return false; }, 300);
    EXPECT_TRUE(granted.empty());
    EXPECT_EQ(bridge->connections(view), 0);
}

TEST_F(SocketBridgeTest, APageSendsNoMessageBeyondTheBoundNorMakesTheBridgeHoldBytesWithoutEnd) {
    Server master(policyFor("*", "*"));
    BridgeOptions options;
    options.masterPolicyPort = master.port;
    start(options);
    {
        Server server("");
        auto client = connect(server.port);
        ASSERT_TRUE(runUntil([&] { return client->connected; }));
        const std::string largest(socketrules::kMaxMessageBytes, 'a');
        client->send(largest);
        ASSERT_TRUE(runUntil([&] { return server.received().size() == largest.size(); }));
        // The larger one ends the connection (the WebSocket's own code for
        // it, or none where the end comes first) and sends nothing of it.
        client->send(largest + "b");
        ASSERT_TRUE(runUntil([&] { return client->closed && server.gamesEnded == 1; }));
        EXPECT_TRUE(client->closeCode == SOUP_WEBSOCKET_CLOSE_TOO_BIG || client->closeCode == 0)
            << client->closeCode;
        EXPECT_EQ(server.received().size(), largest.size()) << "a part of the larger message went out";
    }
    // A server that reads nothing: once the system's buffers are full, the
    // bridge holds no more than its bound of the page's bytes, then ends the
    // connection.
    Server deaf("", Game::Deaf);
    auto client = connect(deaf.port);
    ASSERT_TRUE(runUntil([&] { return client->connected; }));
    const std::string chunk(socketrules::kMaxMessageBytes, 'c');
    std::size_t sent = 0;
    for (; sent < 64 * chunk.size() && !client->closed; sent += chunk.size()) {
        client->send(chunk);
        runUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(runUntil([&] { return client->closed; }));
    EXPECT_EQ(client->closeCode, SOUP_WEBSOCKET_CLOSE_TOO_BIG);
    EXPECT_LT(sent, 48 * chunk.size());
}

TEST_F(SocketBridgeTest, RefusesHandshakesWithoutTheViewsAddressOrAnOriginOrOverTheLimit) {
    start();
    const int other = bridge->openView([](const std::string&, int) {});
    Server server(policyFor("*", "*"), Game::Hold);
    const std::string url = bridge->proxyUrl(view, "127.0.0.1", server.port);
    const std::string query = url.substr(url.find('?'));
    const std::string root = "ws://127.0.0.1:" + std::to_string(bridge->port());
    const std::string own = bridge->viewUrl(view);
    const std::string key = own.substr(own.rfind('-') + 1);
    const std::string otherKey = bridge->viewUrl(other).substr(bridge->viewUrl(other).rfind('-'));
    const std::string secret = own.substr(root.size() + 1, own.rfind('/') - root.size() - 1);
    struct Case {
        const char* name;
        std::string url;
        std::string origin;
        int status;
    };
    const Case cases[] = {
        {"no secret", root + "/" + std::to_string(view) + "-" + key + query, kOrigin, 404},
        {"a view's number only", root + "/" + secret + "/" + std::to_string(view) + query, kOrigin, 404},
        {"another view's key", root + "/" + secret + "/" + std::to_string(view) + otherKey + query, kOrigin,
         404},
        {"a wrong key", own.substr(0, own.size() - 1) + (key.back() == '0' ? "1" : "0") + query, kOrigin,
         404},
        {"no origin", url, "", 403},
        {"an origin of no web page", url, "null", 403},
        {"a file's origin", url, "file://", 403},
        {"an address, not an origin", url, std::string(kOrigin) + "/game.html", 403},
        {"a host that is no name", bridge->proxyUrl(view, "a b", server.port), kOrigin, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(session, c.url, c.origin);
        EXPECT_EQ(client.ws, nullptr);
        EXPECT_EQ(client.status, c.status);
    }
    EXPECT_EQ(server.policyRequests + server.games, 0);
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < kMaxConnectionsPerPage; ++i) {
        open.push_back(connect(server.port));
        ASSERT_NE(open.back()->ws, nullptr) << i;
    }
    // Over the limit, a connection and a wish alike; another view is not
    // touched by it.
    std::unique_ptr<Client> over[] = {connect(server.port), wish("127.0.0.1", server.port)};
    for (auto& refused : over) {
        EXPECT_EQ(refused->ws, nullptr);
        EXPECT_EQ(refused->status, 503);
    }
    Client elsewhere(session, bridge->proxyUrl(other, "127.0.0.1", server.port), kOrigin);
    EXPECT_NE(elsewhere.ws, nullptr);
    // All of them end with their page; the view's address stays.
    ASSERT_TRUE(runUntil([&] {
        for (auto& c : open)
            if (!c->connected) return false;
        return true;
    }));
    bridge->closeConnections(view);
    EXPECT_EQ(bridge->connections(view), 0);
    EXPECT_TRUE(runUntil([&] {
        for (auto& c : open)
            if (!c->closed) return false;
        return true;
    }));
    EXPECT_EQ(bridge->connections(other), 1);
    auto again = connect(server.port);
    EXPECT_NE(again->ws, nullptr);
    // A view that ended is served no more.
    bridge->endView(view);
    Client after(session, url, kOrigin);
    EXPECT_EQ(after.status, 404);
}

}  // namespace
}  // namespace wgs::flash
