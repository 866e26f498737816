#include "platform/gtk/flash/socket_bridge.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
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

// What a request to the bridge asks: "host=H&port=P", with "want" before
// them for a wish (a field without a value, which the system's parsers of
// queries refuse or drop).
struct Asked {
    std::string host;
    int port = 0;
    bool wish = false;
};

int portOf(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char ch : text) {
        if (!g_ascii_isdigit(ch)) return 0;
        port = port * 10 + (ch - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

Asked askedIn(SoupServerMessage* message) {
    Asked asked;
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    if (query == nullptr) return asked;
    gchar** fields = g_strsplit(query, "&", 8);
    for (gchar** field = fields; *field != nullptr; ++field) {
        const char* equals = std::strchr(*field, '=');
        const std::string name = equals != nullptr
                                     ? std::string(*field, static_cast<std::size_t>(equals - *field))
                                     : std::string(*field);
        if (equals == nullptr) {
            if (name == "want") asked.wish = true;
            continue;
        }
        char* value = g_uri_unescape_string(equals + 1, nullptr);
        const std::string text = value != nullptr ? value : "";
        g_free(value);
        if (name == "host") asked.host = text;
        if (name == "port") asked.port = portOf(text);
    }
    g_strfreev(fields);
    return asked;
}

}  // namespace

// One WebSocket and, once permitted, its TCP connection. The bridge holds it
// while it lives; every GIO operation in flight holds it too.
struct SocketBridge::Relay {
    SocketBridge* bridge = nullptr;
    int view = 0;
    std::string host;
    int port = 0;
    bool wish = false;  // a wish: decided, never connected
    SoupWebsocketConnection* ws = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    GSocketClient* client = nullptr;
    GSocketConnection* tcp = nullptr;
    std::deque<GBytes*> pending;  // the page's bytes not yet written to TCP
    gsize pendingBytes = 0;
    bool writing = false;
    bool connected = false;
    bool wsClosed = false;
    bool ended = false;
    guint timer = 0;
    gulong messageHandler = 0;
    gulong closedHandler = 0;

    ~Relay() {
        for (GBytes* bytes : pending) g_bytes_unref(bytes);
        if (tcp != nullptr) g_object_unref(tcp);
        if (client != nullptr) g_object_unref(client);
        g_object_unref(cancellable);
    }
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
    relay->pendingBytes -= g_bytes_get_size(relay->pending.front());
    g_bytes_unref(relay->pending.front());
    relay->pending.pop_front();
    if (!ok) {
        endRelay(relay, SOUP_WEBSOCKET_CLOSE_SERVER_ERROR);
        return;
    }
    writeNext(relay);
}

// Writes the page's bytes to TCP in order; once the WebSocket has closed and
// everything it sent is written, the TCP connection closes too.
static void writeNext(const RelayRef& relay) {
    if (relay->writing || relay->ended) return;
    if (relay->pending.empty()) {
        if (relay->wsClosed) endRelay(relay, SOUP_WEBSOCKET_CLOSE_NORMAL);
        return;
    }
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
    if (bytes == nullptr) {
        endRelay(relay, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
        return;
    }
    gsize size = 0;
    const void* data_ = g_bytes_get_data(bytes, &size);
    if (size == 0) {
        // The server closed: what it sent went before, then the WebSocket's
        // close; the relay ends when the close comes back.
        g_bytes_unref(bytes);
        if (soup_websocket_connection_get_state(relay->ws) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_close(relay->ws, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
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

static void onTcpConnected(GObject* source, GAsyncResult* result, gpointer data) {
    RelayRef relay = take<SocketBridge::Relay>(data);
    GError* error = nullptr;
    GSocketConnection* tcp = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error);
    if (relay->ended) {
        if (tcp != nullptr) g_object_unref(tcp);
        g_clear_error(&error);
        return;
    }
    if (tcp == nullptr) {
        g_clear_error(&error);
        endRelay(relay, kCloseUnreachable);
        return;
    }
    relay->tcp = tcp;
    relay->connected = true;
    if (relay->timer != 0) g_source_remove(relay->timer);
    relay->timer = 0;
    soup_websocket_connection_send_text(relay->ws, "connected");
    readNext(relay);
}

SocketBridge::SocketBridge(const BridgeOptions& options)
    : options_(options),
      permissions_(std::make_shared<SocketPermissions>(options.policyTimeoutMs, options.masterPolicyPort,
                                                       options.noPolicyMemoryMs)) {}

std::unique_ptr<SocketBridge> SocketBridge::start(const BridgeOptions& options) {
    std::unique_ptr<SocketBridge> bridge(new SocketBridge(options));
    bridge->secret_ = randomSecret();
    if (bridge->secret_.empty()) return nullptr;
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
    // Only the secret's path is served: the normal handler checks what the
    // WebSocket handshake alone cannot, and refuses by setting a status.
    const std::string path = "/" + bridge->secret_;
    soup_server_add_handler(bridge->server_, path.c_str(), onRequest, bridge.get(), nullptr);
    soup_server_add_websocket_handler(bridge->server_, path.c_str(), nullptr, nullptr, onWebSocket,
                                      bridge.get(), nullptr);
    return bridge;
}

SocketBridge::~SocketBridge() {
    *alive_ = false;
    std::map<int, View> views;
    views.swap(views_);
    for (auto& [number, view] : views) {
        for (const auto& relay : view.relays) endRelay(relay, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
    }
    if (server_ != nullptr) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

int SocketBridge::openView(Granted granted) {
    const int number = nextView_++;
    // A view without a key (no random bytes) is never served.
    views_[number] = View{randomSecret(), std::move(granted), {}};
    return number;
}

std::string SocketBridge::viewUrl(int view) const {
    auto found = views_.find(view);
    const std::string key = found != views_.end() ? found->second.key : std::string();
    return "ws://127.0.0.1:" + std::to_string(port_) + "/" + secret_ + "/" + std::to_string(view) + "-" + key;
}

std::string SocketBridge::proxyUrl(int view, const std::string& host, int port) const {
    char* escaped = g_uri_escape_string(host.c_str(), nullptr, FALSE);
    std::string url = viewUrl(view) + "?host=" + escaped + "&port=" + std::to_string(port);
    g_free(escaped);
    return url;
}

void SocketBridge::endView(int view) {
    closeConnections(view);
    views_.erase(view);
}

void SocketBridge::closeConnections(int view) {
    auto found = views_.find(view);
    if (found == views_.end()) return;
    std::set<std::shared_ptr<Relay>> relays;
    relays.swap(found->second.relays);
    for (const auto& relay : relays) endRelay(relay, SOUP_WEBSOCKET_CLOSE_GOING_AWAY);
}

int SocketBridge::connections(int view) const {
    auto found = views_.find(view);
    return found == views_.end() ? 0 : static_cast<int>(found->second.relays.size());
}

void SocketBridge::forget(Relay* relay) {
    auto found = views_.find(relay->view);
    if (found == views_.end()) return;
    auto& relays = found->second.relays;
    for (auto it = relays.begin(); it != relays.end(); ++it) {
        if (it->get() == relay) {
            relays.erase(it);
            return;
        }
    }
}

std::string movieHostOfOrigin(const std::string& origin) {
    GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::string();
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    std::string text;
    // An origin is a scheme, a host and a port, nothing more.
    if ((g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0) && host != nullptr &&
        *host != '\0' && g_uri_get_userinfo(uri) == nullptr && *g_uri_get_path(uri) == '\0' &&
        g_uri_get_query(uri) == nullptr && g_uri_get_fragment(uri) == nullptr) {
        char* lower = g_ascii_strdown(host, -1);
        text = lower;
        g_free(lower);
    }
    g_uri_unref(uri);
    return text;
}

int SocketBridge::viewOfPath(const std::string& path) const {
    // "/<secret>/<view>-<key>"
    const std::string prefix = "/" + secret_ + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string rest = path.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 9) return -1;
    int view = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (!g_ascii_isdigit(rest[i])) return -1;
        view = view * 10 + (rest[i] - '0');
    }
    auto found = views_.find(view);
    if (found == views_.end() || found->second.key.empty() ||
        rest.compare(dash + 1, std::string::npos, found->second.key) != 0)
        return -1;
    return view;
}

namespace {

std::string originOf(SoupServerMessage* message) {
    const char* origin =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    return origin != nullptr ? origin : "";
}

}  // namespace

void SocketBridge::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                             gpointer self) {
    SocketBridge* bridge = static_cast<SocketBridge*>(self);
    const int view = bridge->viewOfPath(path);
    if (view < 0) {
        soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    if (movieHostOfOrigin(originOf(message)).empty()) {
        soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    const Asked asked = askedIn(message);
    if (!isSocketHostName(asked.host) || asked.port == 0) {
        soup_server_message_set_status(message, SOUP_STATUS_BAD_REQUEST, nullptr);
        return;
    }
    if (bridge->connections(view) >= kMaxConnectionsPerPage) {
        soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
        return;
    }
    // No status: the WebSocket handshake follows.
}

void SocketBridge::onWebSocket(SoupServer*, SoupServerMessage* message, const char* path,
                               SoupWebsocketConnection* connection, gpointer self) {
    SocketBridge* bridge = static_cast<SocketBridge*>(self);
    const Asked asked = askedIn(message);

    const int view = bridge->viewOfPath(path);
    if (view < 0) {
        // The view ended between the request's check and now.
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        return;
    }
    auto relay = std::make_shared<Relay>();
    relay->bridge = bridge;
    relay->view = view;
    relay->host = asked.host;
    relay->port = asked.port;
    relay->wish = asked.wish;
    relay->ws = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection));
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxMessageBytes);
    bridge->views_[relay->view].relays.insert(relay);
    Relay* raw = relay.get();
    relay->messageHandler = g_signal_connect(
        connection, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer data) {
            Relay* r = static_cast<Relay*>(data);
            RelayRef self = r->bridge->find(r);
            if (!self) return;
            // The page speaks only once the bridge has said "connected":
            // nothing of it may go anywhere before the policy has allowed it.
            if (!self->connected) {
                endRelay(self, kCloseProtocol);
                return;
            }
            // A server that does not read while the page keeps sending: the
            // bytes are not held without end.
            if (self->pendingBytes + g_bytes_get_size(bytes) > kMaxHeldBytesPerConnection) {
                endRelay(self, SOUP_WEBSOCKET_CLOSE_TOO_BIG);
                return;
            }
            self->pendingBytes += g_bytes_get_size(bytes);
            self->pending.push_back(g_bytes_ref(bytes));
            writeNext(self);
        }),
        raw);
    relay->closedHandler =
        g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
                             Relay* r = static_cast<Relay*>(data);
                             RelayRef self = r->bridge->find(r);
                             if (!self) return;
                             self->wsClosed = true;
                             if (!self->connected)
                                 endRelay(self, SOUP_WEBSOCKET_CLOSE_NORMAL);
                             else
                                 writeNext(self);
                         }),
                         raw);
    relay->timer = g_timeout_add(
        static_cast<guint>(bridge->options_.connectTimeoutMs),
        +[](gpointer data) -> gboolean {
            Relay* r = static_cast<Relay*>(data);
            r->timer = 0;
            RelayRef self = r->bridge->find(r);
            if (self) endRelay(self, kCloseTimedOut);
            return G_SOURCE_REMOVE;
        },
        raw);
    bridge->resolveAndCheck(
        movieHostOfOrigin(originOf(message)), asked.host, asked.port, relay->cancellable,
        [bridge, relay](int code, GInetAddress* address) { bridge->decided(relay, code, address); });
}

void SocketBridge::decided(const RelayRef& relay, int code, GInetAddress* address) {
    if (relay->ended) return;
    if (relay->wish) {
        // Handed to the view only while the page that asked is on show: its
        // going ends the wish before any answer comes.
        auto view = views_.find(relay->view);
        const Granted granted = code == 0 && view != views_.end() ? view->second.granted : Granted();
        endRelay(relay, code == 0 ? SOUP_WEBSOCKET_CLOSE_NORMAL : code);
        if (granted) granted(relay->host, relay->port);
        return;
    }
    if (code != 0) {
        endRelay(relay, code);
        return;
    }
    relay->client = g_socket_client_new();
    g_socket_client_set_enable_proxy(relay->client, FALSE);
    GSocketAddress* target = g_inet_socket_address_new(address, static_cast<guint16>(relay->port));
    g_socket_client_connect_async(relay->client, G_SOCKET_CONNECTABLE(target), relay->cancellable,
                                  onTcpConnected, hold(relay));
    g_object_unref(target);
}

std::shared_ptr<SocketBridge::Relay> SocketBridge::find(Relay* relay) const {
    auto found = views_.find(relay->view);
    if (found == views_.end()) return nullptr;
    for (const auto& r : found->second.relays) {
        if (r.get() == relay) return r;
    }
    return nullptr;
}

namespace {

struct Resolving {
    std::function<void(int, GInetAddress*)> decided;
    std::shared_ptr<SocketPermissions> permissions;
    std::shared_ptr<bool> alive;
    std::string movieHost;
    flashreach::Reach reach = flashreach::Reach::Public;
    int port = 0;
    GCancellable* cancellable = nullptr;

    ~Resolving() {
        if (cancellable != nullptr) g_object_unref(cancellable);
    }
};

}  // namespace

void SocketBridge::resolveAndCheck(const std::string& movieHost, const std::string& host, int port,
                                   GCancellable* cancellable,
                                   std::function<void(int closeCode, GInetAddress* address)> decided) {
    if (movieHost.empty() || !isSocketHostName(host) || port < 1 || port > 65535) {
        decided(kCloseRefused, nullptr);
        return;
    }
    auto* resolving = new Resolving{std::move(decided),
                                    permissions_,
                                    alive_,
                                    movieHost,
                                    flashreach::pageReach(movieHost),
                                    port,
                                    G_CANCELLABLE(g_object_ref(cancellable))};
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(
        resolver, host.c_str(), cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::shared_ptr<Resolving> r(static_cast<Resolving*>(data));
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
            if (!*r->alive) {
                g_resolver_free_addresses(addresses);
                return;
            }
            if (addresses == nullptr) {
                r->decided(kCloseUnresolved, nullptr);
                return;
            }
            GInetAddress* address = G_INET_ADDRESS(g_object_ref(chosenAddress(addresses)));
            g_resolver_free_addresses(addresses);
            if (!flashreach::mayReach(r->reach, addressReach(address))) {
                r->decided(kCloseRefused, nullptr);
                g_object_unref(address);
                return;
            }
            // The policy questions end with the page too.
            r->permissions->check(address, r->movieHost, r->port, r->cancellable, [r, address](bool granted) {
                if (*r->alive) r->decided(granted ? 0 : kCloseRefused, address);
                g_object_unref(address);
            });
        },
        resolving);
    g_object_unref(resolver);
}

}  // namespace wgs::flash
