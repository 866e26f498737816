#include "platform/gtk/flash/socket_bridge.h"

#include <sys/random.h>

#include <cstdio>
#include <deque>

#include "platform/gtk/report_error.h"

namespace wgs::flash {
namespace {

using socketrules::kMaxHeldBytesPerConnection;
using socketrules::kMaxMessageBytes;

std::string randomSecret() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return std::string();
        got += static_cast<size_t>(n);
    }
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

}  // namespace

// One WebSocket and, once permitted, its TCP connection. The bridge holds it
// while it counts for its view; every GIO operation in flight holds it too.
struct SocketBridge::Relay {
    Relay(SocketBridge* b, int v, const SocketAsk& ask, const BridgeOptions& options)
        : bridge(b), view(v), admission(ask, options, nowMs()) {}
    ~Relay() {
        for (GBytes* bytes : pending) g_bytes_unref(bytes);
        for (GInetAddress* address : addresses) g_object_unref(address);
        if (tcp != nullptr) g_object_unref(tcp);
        if (client != nullptr) g_object_unref(client);
        g_object_unref(cancellable);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    static long long nowMs() { return g_get_monotonic_time() / 1000; }

    SocketBridge* bridge;
    int view;
    SocketAdmission admission;
    SoupWebsocketConnection* ws = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::vector<GInetAddress*> addresses;  // the name's lookup, as the admission was told it
    GSocketClient* client = nullptr;
    GSocketConnection* tcp = nullptr;
    std::deque<GBytes*> pending;  // the page's bytes not yet written to TCP
    bool writing = false;
    bool ended = false;
    guint timer = 0;
    gulong messageHandler = 0;
    gulong closedHandler = 0;
};

namespace {

using RelayRef = std::shared_ptr<SocketBridge::Relay>;

}  // namespace

// Ends a relay: the TCP connection closes, the WebSocket closes with `code`
// (when it is still open) and the bridge lets go of it.
static void endRelay(const RelayRef& relay, int code) {
    if (relay->ended) return;
    relay->ended = true;
    g_cancellable_cancel(relay->cancellable);
    if (relay->timer != 0) g_source_remove(relay->timer);
    relay->timer = 0;
    // The server sees the end now; the socket itself goes once the
    // cancelled operations have returned.
    if (relay->tcp != nullptr)
        g_socket_shutdown(g_socket_connection_get_socket(relay->tcp), TRUE, TRUE, nullptr);
    g_signal_handler_disconnect(relay->ws, relay->messageHandler);
    g_signal_handler_disconnect(relay->ws, relay->closedHandler);
    if (soup_websocket_connection_get_state(relay->ws) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(relay->ws, static_cast<gushort>(code), nullptr);
    g_object_unref(relay->ws);
    relay->bridge->forget(relay.get());
}

static void writeNext(const RelayRef& relay);

static void onWritten(GObject* source, GAsyncResult* result, gpointer data) {
    RelayRef relay = take<SocketBridge::Relay>(data);
    gboolean ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    relay->writing = false;
    if (relay->ended) return;
    const gsize size = g_bytes_get_size(relay->pending.front());
    g_bytes_unref(relay->pending.front());
    relay->pending.pop_front();
    if (!ok) {
        relay->bridge->act(relay, relay->admission.failed(SocketAdmission::kServerError));
        return;
    }
    relay->bridge->act(relay, relay->admission.written(size));
    writeNext(relay);
}

// Writes the page's bytes to TCP in order.
static void writeNext(const RelayRef& relay) {
    if (relay->writing || relay->ended || relay->pending.empty()) return;
    relay->writing = true;
    gsize size = 0;
    const void* bytes = g_bytes_get_data(relay->pending.front(), &size);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(relay->tcp));
    g_output_stream_write_all_async(out, bytes, size, G_PRIORITY_DEFAULT, relay->cancellable, onWritten,
                                    hold(relay));
}

static void readNext(const RelayRef& relay);

static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    RelayRef relay = take<SocketBridge::Relay>(data);
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    if (relay->ended) {
        if (bytes != nullptr) g_bytes_unref(bytes);
        return;
    }
    gsize size = 0;
    const void* data_ = bytes != nullptr ? g_bytes_get_data(bytes, &size) : nullptr;
    if (bytes == nullptr || size == 0) {
        if (bytes != nullptr) g_bytes_unref(bytes);
        relay->bridge->act(relay, relay->admission.serverClosed(bytes != nullptr));
        return;
    }
    // A WebSocket already closing (the page's close, or a message beyond the
    // bound) takes nothing more; its "closed" ends the relay.
    if (soup_websocket_connection_get_state(relay->ws) != SOUP_WEBSOCKET_STATE_OPEN) {
        g_bytes_unref(bytes);
        return;
    }
    soup_websocket_connection_send_binary(relay->ws, data_, size);
    g_bytes_unref(bytes);
    readNext(relay);
}

static void readNext(const RelayRef& relay) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(relay->tcp));
    g_input_stream_read_bytes_async(in, 64 * 1024, G_PRIORITY_DEFAULT, relay->cancellable, onRead,
                                    hold(relay));
}

SocketBridge::SocketBridge(const BridgeOptions& options, std::string secret)
    : options_(options), secret_(secret), answers_(options.noPolicyMemoryMs), views_(std::move(secret)) {}

std::unique_ptr<SocketBridge> SocketBridge::start(const BridgeOptions& options) {
    const std::string secret = randomSecret();
    if (secret.empty()) return nullptr;
    std::unique_ptr<SocketBridge> bridge(new SocketBridge(options, secret));
    bridge->server_ = soup_server_new("server-header", nullptr, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    GError* error = nullptr;
    const gboolean listening =
        soup_server_listen(bridge->server_, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    if (!listening) {
        gtkbackend::reportError("the socket bridge cannot listen", error);
        return nullptr;
    }
    GSList* listeners = soup_server_get_listeners(bridge->server_);
    if (listeners != nullptr) {
        GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
        if (local != nullptr) {
            bridge->port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
            g_object_unref(local);
        }
    }
    g_slist_free(listeners);
    if (bridge->port_ == 0) return nullptr;
    // Only the secret's path is served: the normal handler refuses, by
    // setting a status, what the WebSocket handshake alone cannot.
    const std::string path = "/" + bridge->secret_;
    soup_server_add_handler(bridge->server_, path.c_str(), onRequest, bridge.get(), nullptr);
    soup_server_add_websocket_handler(bridge->server_, path.c_str(), nullptr, nullptr, onWebSocket,
                                      bridge.get(), nullptr);
    return bridge;
}

SocketBridge::~SocketBridge() {
    for (const auto& relay : views_.endAll()) endRelay(relay, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
    if (server_ != nullptr) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

int SocketBridge::openView(Granted granted) {
    return views_.open(randomSecret(), std::move(granted));
}

std::string SocketBridge::viewUrl(int view) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + views_.path(view);
}

std::string SocketBridge::proxyUrl(int view, const std::string& host, int port) const {
    char* escaped = g_uri_escape_string(host.c_str(), nullptr, FALSE);
    std::string url = viewUrl(view) + "?host=" + escaped + "&port=" + std::to_string(port);
    g_free(escaped);
    return url;
}

void SocketBridge::endView(int view) {
    for (const auto& relay : views_.end(view)) endRelay(relay, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
}

void SocketBridge::closeConnections(int view) {
    for (const auto& relay : views_.connections(view)) act(relay, relay->admission.pageGone());
}

int SocketBridge::connections(int view) const {
    return views_.count(view);
}

void SocketBridge::forget(Relay* relay) {
    views_.release(relay->view, relay);
}

std::shared_ptr<SocketBridge::Relay> SocketBridge::find(Relay* relay) const {
    return views_.find(relay->view, relay);
}

namespace {

std::string originOf(SoupServerMessage* message) {
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    return origin != nullptr ? origin : "";
}

std::string queryOf(SoupServerMessage* message) {
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    return query != nullptr ? query : "";
}

}  // namespace

void SocketBridge::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                             gpointer self) {
    SocketBridge* bridge = static_cast<SocketBridge*>(self);
    const BridgeRequest request = bridge->views_.judge(path, originOf(message), queryOf(message));
    // No status: the WebSocket handshake follows.
    if (request.status != 0) soup_server_message_set_status(message, request.status, nullptr);
}

void SocketBridge::onWebSocket(SoupServer*, SoupServerMessage* message, const char* path,
                               SoupWebsocketConnection* connection, gpointer self) {
    SocketBridge* bridge = static_cast<SocketBridge*>(self);
    const BridgeRequest request = bridge->views_.judge(path, originOf(message), queryOf(message));
    if (request.status != 0) {
        // The view ended, or filled up, between the request's check and now.
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        return;
    }
    auto relay = std::make_shared<Relay>(bridge, request.view, request.ask, bridge->options_);
    relay->ws = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection));
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxMessageBytes);
    bridge->views_.admit(path, originOf(message), queryOf(message), relay);
    Relay* raw = relay.get();
    relay->messageHandler = g_signal_connect(
        connection, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer data) {
            Relay* r = static_cast<Relay*>(data);
            RelayRef self = r->bridge->find(r);
            if (!self) return;
            const SocketAdmission::Do next = self->admission.pageSent(g_bytes_get_size(bytes));
            if (next == SocketAdmission::Do::Forward) {
                self->pending.push_back(g_bytes_ref(bytes));
                writeNext(self);
                return;
            }
            r->bridge->act(self, next);
        }),
        raw);
    relay->closedHandler = g_signal_connect(
        connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* ws, gpointer data) {
            Relay* r = static_cast<Relay*>(data);
            RelayRef self = r->bridge->find(r);
            if (!self) return;
            r->bridge->act(self, self->admission.pageClosed(soup_websocket_connection_get_close_code(ws)));
        }),
        raw);
    relay->timer = g_timeout_add(
        static_cast<guint>(bridge->options_.connectTimeoutMs),
        +[](gpointer data) -> gboolean {
            Relay* r = static_cast<Relay*>(data);
            r->timer = 0;
            RelayRef self = r->bridge->find(r);
            if (self) r->bridge->act(self, self->admission.timePassed(Relay::nowMs()));
            return G_SOURCE_REMOVE;
        },
        raw);
    bridge->act(relay, relay->admission.start());
}

void SocketBridge::act(const RelayRef& relay, SocketAdmission::Do next) {
    if (relay->ended) return;
    switch (next) {
        case SocketAdmission::Do::Nothing:
        case SocketAdmission::Do::Forward:  // the message's handler writes it
            return;
        case SocketAdmission::Do::Resolve:
            resolve(relay);
            return;
        case SocketAdmission::Do::AskPolicy:
            askPolicy(relay);
            return;
        case SocketAdmission::Do::Connect:
            connect(relay);
            return;
        case SocketAdmission::Do::Open:
            if (relay->timer != 0) g_source_remove(relay->timer);
            relay->timer = 0;
            soup_websocket_connection_send_text(relay->ws, "connected");
            readNext(relay);
            return;
        case SocketAdmission::Do::Grant: {
            // Handed to the view only while the page that asked is on show:
            // its going ends the wish before any answer comes.
            const Granted granted = views_.granted(relay->view);
            endRelay(relay, relay->admission.closeCode());
            if (granted) granted(relay->admission.host(), relay->admission.port());
            return;
        }
        case SocketAdmission::Do::Close:
            endRelay(relay, relay->admission.closeCode());
            return;
    }
}

void SocketBridge::resolve(const RelayRef& relay) {
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(
        resolver, relay->admission.host().c_str(), relay->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            RelayRef relay = take<Relay>(data);
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
            if (relay->ended) {
                g_resolver_free_addresses(addresses);
                return;
            }
            std::vector<AddressBytes> bytes;
            for (GList* a = addresses; a != nullptr; a = a->next) {
                GInetAddress* address = G_INET_ADDRESS(a->data);
                relay->addresses.push_back(G_INET_ADDRESS(g_object_ref(address)));
                bytes.push_back(addressBytes(address));
            }
            g_resolver_free_addresses(addresses);
            SocketBridge* bridge = relay->bridge;
            bridge->act(relay, relay->admission.resolved(bytes, bridge->answers_, Relay::nowMs()));
        },
        hold(relay));
    g_object_unref(resolver);
}

void SocketBridge::askPolicy(const RelayRef& relay) {
    // The question ends with the page too: its connection closes at once.
    fetchSocketPolicy(
        relay->addresses[relay->admission.addressIndex()], relay->admission.policyPort(),
        options_.policyTimeoutMs, relay->cancellable, [relay](std::optional<flashpolicy::PolicyFile> policy) {
            if (relay->ended) return;
            SocketBridge* bridge = relay->bridge;
            bridge->act(relay, relay->admission.policyAnswered(policy, bridge->answers_, Relay::nowMs()));
        });
}

void SocketBridge::connect(const RelayRef& relay) {
    relay->client = g_socket_client_new();
    // Straight to the address that was checked: no proxy may stand between.
    g_socket_client_set_enable_proxy(relay->client, FALSE);
    GSocketAddress* target = g_inet_socket_address_new(relay->addresses[relay->admission.addressIndex()],
                                                       static_cast<guint16>(relay->admission.port()));
    g_socket_client_connect_async(
        relay->client, G_SOCKET_CONNECTABLE(target), relay->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            RelayRef relay = take<Relay>(data);
            GSocketConnection* tcp = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, nullptr);
            if (relay->ended) {
                if (tcp != nullptr) g_object_unref(tcp);
                return;
            }
            if (tcp == nullptr) {
                relay->bridge->act(relay, relay->admission.connectFailed(Relay::nowMs()));
                return;
            }
            relay->tcp = tcp;
            relay->bridge->act(relay, relay->admission.connected());
        },
        hold(relay));
    g_object_unref(target);
}

}  // namespace wgs::flash
