#include "platform/gtk/flash/socket_permission.h"

#include <cstring>
#include <vector>

#include "platform/flash/socket_admission.h"

namespace wgs::flash {
namespace {

constexpr char kPolicyRequest[] = "<policy-file-request/>";  // sent with its zero byte

// One policy question in flight. Every pending operation holds a reference,
// so that the question lives until the last callback has run.
struct Fetch {
    PolicyAnswer answered;
    GCancellable* cancellable = g_cancellable_new();  // ours: the timer and the caller's end it
    GCancellable* outer = nullptr;
    gulong outerHandler = 0;
    guint timer = 0;
    GSocketClient* client = nullptr;
    GSocketConnection* connection = nullptr;
    std::string bytes;
    char buffer[4096];
    bool finished = false;

    ~Fetch() {
        if (timer != 0) g_source_remove(timer);
        if (outer != nullptr) {
            g_cancellable_disconnect(outer, outerHandler);
            g_object_unref(outer);
        }
        if (connection != nullptr) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        if (client != nullptr) g_object_unref(client);
        g_object_unref(cancellable);
    }
};

using FetchRef = std::shared_ptr<Fetch>;

void finish(const FetchRef& fetch, std::optional<flashpolicy::PolicyFile> policy) {
    if (fetch->finished) return;
    fetch->finished = true;
    g_cancellable_cancel(fetch->cancellable);
    PolicyAnswer answered = std::move(fetch->answered);
    answered(std::move(policy));
}

void readMore(const FetchRef& fetch);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    FetchRef fetch = take<Fetch>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (fetch->finished) return;
    if (n < 0) {
        finish(fetch, std::nullopt);
        return;
    }
    fetch->bytes.append(fetch->buffer, static_cast<size_t>(n));
    const size_t zero = fetch->bytes.find('\0');
    if (n == 0 || zero != std::string::npos) {
        // The policy ends at its zero byte, or where the server closed.
        if (zero != std::string::npos) fetch->bytes.resize(zero);
        finish(fetch, flashpolicy::parsePolicy(fetch->bytes));
        return;
    }
    if (fetch->bytes.size() > flashpolicy::kMaxPolicyBytes) {
        finish(fetch, std::nullopt);
        return;
    }
    readMore(fetch);
}

void readMore(const FetchRef& fetch) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(fetch->connection));
    g_input_stream_read_async(in, fetch->buffer, sizeof fetch->buffer, G_PRIORITY_DEFAULT, fetch->cancellable,
                              onRead, hold(fetch));
}

void onWritten(GObject* source, GAsyncResult* result, gpointer data) {
    FetchRef fetch = take<Fetch>(data);
    gboolean ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    if (fetch->finished) return;
    if (!ok) {
        finish(fetch, std::nullopt);
        return;
    }
    readMore(fetch);
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
    FetchRef fetch = take<Fetch>(data);
    GSocketConnection* connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, nullptr);
    if (connection == nullptr || fetch->finished) {
        if (connection != nullptr) g_object_unref(connection);
        finish(fetch, std::nullopt);
        return;
    }
    fetch->connection = connection;
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all_async(out, kPolicyRequest, sizeof kPolicyRequest, G_PRIORITY_DEFAULT,
                                    fetch->cancellable, onWritten, hold(fetch));
}

}  // namespace

void fetchSocketPolicy(GInetAddress* address, int port, int timeoutMs, GCancellable* cancellable,
                       PolicyAnswer answered) {
    auto fetch = std::make_shared<Fetch>();
    fetch->answered = std::move(answered);
    if (cancellable != nullptr) {
        fetch->outer = G_CANCELLABLE(g_object_ref(cancellable));
        fetch->outerHandler = g_cancellable_connect(
            cancellable,
            G_CALLBACK(+[](GCancellable*, gpointer ours) { g_cancellable_cancel(G_CANCELLABLE(ours)); }),
            fetch->cancellable, nullptr);
    }
    // The timer holds no reference: it ends the operations in flight, and
    // their callbacks give the answer.
    fetch->timer = g_timeout_add(
        static_cast<guint>(timeoutMs),
        +[](gpointer data) -> gboolean {
            Fetch* f = static_cast<Fetch*>(data);
            f->timer = 0;
            g_cancellable_cancel(f->cancellable);
            return G_SOURCE_REMOVE;
        },
        fetch.get());
    fetch->client = g_socket_client_new();
    // Straight to the address that was checked: no proxy may stand between.
    g_socket_client_set_enable_proxy(fetch->client, FALSE);
    GSocketAddress* target = g_inet_socket_address_new(address, static_cast<guint16>(port));
    g_socket_client_connect_async(fetch->client, G_SOCKET_CONNECTABLE(target), fetch->cancellable,
                                  onConnected, hold(fetch));
    g_object_unref(target);
}

flashreach::AddressBytes addressBytes(GInetAddress* address) {
    const guint8* bytes = g_inet_address_to_bytes(address);
    return flashreach::AddressBytes(bytes, bytes + g_inet_address_get_native_size(address));
}

GInetAddress* chosenAddress(GList* addresses) {
    std::vector<flashreach::AddressBytes> all;
    for (GList* a = addresses; a != nullptr; a = a->next)
        all.push_back(addressBytes(G_INET_ADDRESS(a->data)));
    const std::optional<std::size_t> chosen = chooseAddress(all);
    return G_INET_ADDRESS(g_list_nth_data(addresses, chosen ? static_cast<guint>(*chosen) : 0));
}

flashreach::Reach addressReach(GInetAddress* address) {
    return flashreach::addressReach(addressBytes(address));
}

}  // namespace wgs::flash
