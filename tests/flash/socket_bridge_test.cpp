// What the Linux socket bridge does that the Windows one has no room for:
// it queues the page's bytes for a server that is slow to read them (the
// Windows bridge blocks on the server instead), and that queue is bounded.
// Everything both bridges answer a page is in the contract cases
// (tests/contract/socket_bridge_cases.py). On real sockets: a WebSocket
// client of the test's own, as the engine would connect, and servers on
// 127.0.0.1 in threads.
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
#include <string>
#include <thread>
#include <vector>

namespace wgs::flash {
namespace {

// A server on 127.0.0.1 whose connections each get `answer` and are then
// held, their bytes never read.
class Server {
public:
    explicit Server(std::string answer) : answer_(std::move(answer)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 32);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                connections_.push_back(c);
                if (!answer_.empty()) send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            }
        });
    }
    ~Server() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        acceptor_.join();
        for (int c : connections_) close(c);
    }

    int port = 0;

private:
    std::string answer_;
    int fd_ = -1;
    std::thread acceptor_;
    std::vector<int> connections_;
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
    bool done = false;
    bool connected = false;  // the bridge said so
    bool closed = false;
    int closeCode = 0;

    Client(SoupSession* session, const std::string& url, const std::string& origin) {
        SoupMessage* message = soup_message_new("GET", url.c_str());
        soup_session_websocket_connect_async(session, message, origin.c_str(), nullptr, G_PRIORITY_DEFAULT,
                                             nullptr, onConnected, this);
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
        self->ws = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
        self->done = true;
        if (self->ws == nullptr) return;
        g_signal_connect(self->ws, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes*, gpointer d) {
                             if (type == SOUP_WEBSOCKET_DATA_TEXT) static_cast<Client*>(d)->connected = true;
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

TEST(SocketBridge, HoldsNoMoreOfThePagesBytesThanItsBoundForAServerThatDoesNotRead) {
    Server master(
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>" +
        std::string(1, '\0'));
    BridgeOptions options;
    options.masterPolicyPort = master.port;
    std::unique_ptr<SocketBridge> bridge = SocketBridge::start(options);
    ASSERT_NE(bridge, nullptr);
    const int view = bridge->openView([](const std::string&, int) {});
    SoupSession* session = soup_session_new();
    {
        // Once the system's buffers are full, the bridge holds no more than
        // its bound of the page's bytes, then ends the connection.
        Server deaf("");
        Client client(session, bridge->proxyUrl(view, "127.0.0.1", deaf.port), "http://127.0.0.1:8000");
        ASSERT_NE(client.ws, nullptr);
        ASSERT_TRUE(runUntil([&] { return client.connected; }));
        const std::string chunk(socketrules::kMaxMessageBytes, 'c');
        std::size_t sent = 0;
        for (; sent < 64 * chunk.size() && !client.closed; sent += chunk.size()) {
            client.send(chunk);
            runUntil([] { return false; }, 20);
        }
        ASSERT_TRUE(runUntil([&] { return client.closed; }));
        EXPECT_EQ(client.closeCode, SOUP_WEBSOCKET_CLOSE_TOO_BIG);
        EXPECT_LT(sent, 48 * chunk.size());
        EXPECT_TRUE(runUntil([&] { return bridge->connections(view) == 0; }));
    }
    bridge.reset();
    g_object_unref(session);
}

}  // namespace
}  // namespace wgs::flash
