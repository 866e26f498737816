#include "platform/gtk/page_icon.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/flash/reach.h"
#include "platform/gtk/flash/local_game_scheme.h"
#include "platform/gtk/flash/socket_permission.h"
#include "platform/page_icons.h"

namespace wgs::gtkbackend {

namespace {

using flash::hold;
using flash::take;

// The script world the links are read in, apart from the page's own: a page
// can replace its own document's functions, never this world's.
const char* const kIconWorld = "webgame-shell-icon";

// The icon links as the document resolves them: href, sizes and type of each,
// flat, within the bounds the program takes.
const char* const kLinksScript =
    "const out = [];"
    "for (const link of document.querySelectorAll('link[rel]')) {"
    "  if (out.length >= 3 * maxLinks) break;"
    "  const rel = String(link.getAttribute('rel')).toLowerCase().split(/[\\t\\n\\f\\r ]+/);"
    "  if (!rel.includes('icon')) continue;"
    "  const href = String(link.href || '');"
    "  if (href.length === 0 || href.length > maxLength) continue;"
    "  out.push(href, String(link.getAttribute('sizes') || '').slice(0, 256),"
    "           String(link.getAttribute('type') || '').slice(0, 256));"
    "}"
    "return out;";

// The flags libsoup parses web addresses with.
constexpr GUriFlags kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool startsWithNoCase(const std::string& text, const char* prefix) {
    return g_ascii_strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// One search for a page's icon, shared by the callbacks of its steps. Once it
// is done (found, or given up when the time is over) late callbacks do
// nothing.
struct Search {
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    std::string page;  // the page's address as the engine shows it
    flashreach::Reach reach = flashreach::Reach::Public;
    bool networkAllowed = false;
    std::vector<std::string> addresses;
    std::size_t next = 0;
    bool done = false;
    std::string png;

    ~Search() {
        g_object_unref(cancellable);
        if (view != nullptr) g_object_unref(view);
    }
};
using SearchPtr = std::shared_ptr<Search>;

void tryNext(const SearchPtr& search);

void found(const SearchPtr& search, std::string_view bytes) {
    if (search->done) return;
    std::string png;
    if (!decodeIcon(bytes, png)) {
        tryNext(search);
        return;
    }
    search->png = std::move(png);
    search->done = true;
}

// A local game's file as the scheme serves it to the game's own page: the
// view shows that game, and the file is one of its folder. At most
// kMaxIconBytes.
bool readLocalGameFile(const Search& search, const std::string& address, std::string& bytes) {
    flash::LocalGameScheme* games = flash::LocalGameScheme::enable(webkit_web_view_get_context(search.view));
    const std::string path = games->fileFor(address, search.page);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<std::size_t>(info.st_size) <= pageicons::kMaxIconBytes;
    if (read) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return read;
}

// ---- an icon on the web

int portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0) return port;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

// One address fetched: its name resolved once and judged by the page's
// reach, then asked, and the address the connection reached judged again
// before a byte is sent. Ended with the search, or alone when refused.
struct Fetch {
    SearchPtr search;
    GUri* uri = nullptr;
    int hops = 0;
    GCancellable* cancellable = g_cancellable_new();
    gulong searchEnds = 0;
    SoupSession* session = nullptr;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    std::string bytes;

    explicit Fetch(SearchPtr s) : search(std::move(s)) {
        searchEnds = g_cancellable_connect(search->cancellable, G_CALLBACK(+[](GCancellable*, gpointer own) {
                                               g_cancellable_cancel(G_CANCELLABLE(own));
                                           }),
                                           g_object_ref(cancellable), g_object_unref);
    }
    ~Fetch() {
        g_cancellable_disconnect(search->cancellable, searchEnds);
        if (stream != nullptr) g_object_unref(stream);
        if (message != nullptr) {
            g_signal_handlers_disconnect_by_data(message, this);
            g_object_unref(message);
        }
        if (session != nullptr) g_object_unref(session);
        g_object_unref(cancellable);
        if (uri != nullptr) g_uri_unref(uri);
    }
};
using FetchPtr = std::shared_ptr<Fetch>;

void fetch(const SearchPtr& search, GUri* uri, int hops);

void readMore(const FetchPtr& f) {
    g_input_stream_read_bytes_async(
        f->stream, 64 * 1024, G_PRIORITY_DEFAULT, f->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const FetchPtr f = take<Fetch>(data);
            GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
            if (f->search->done) {
                if (chunk != nullptr) g_bytes_unref(chunk);
                return;
            }
            if (chunk == nullptr) {
                tryNext(f->search);
                return;
            }
            gsize size = 0;
            const char* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
            const bool larger = f->bytes.size() + size > pageicons::kMaxIconBytes;
            if (!larger) f->bytes.append(bytes != nullptr ? bytes : "", size);
            g_bytes_unref(chunk);
            if (larger) {
                tryNext(f->search);
            } else if (size == 0) {
                found(f->search, f->bytes);
            } else {
                readMore(f);
            }
        },
        hold(f));
}

void answered(const FetchPtr& f) {
    const guint status = soup_message_get_status(f->message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(f->message);
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
        const char* location = soup_message_headers_get_one(headers, "Location");
        GUri* next = location != nullptr && f->hops < pageicons::kMaxIconRedirects
                         ? g_uri_parse_relative(f->uri, location, kHttpUriFlags, nullptr)
                         : nullptr;
        if (next == nullptr) {
            tryNext(f->search);
        } else {
            fetch(f->search, next, f->hops + 1);
        }
        return;
    }
    const goffset length = soup_message_headers_get_content_length(headers);
    if (status != SOUP_STATUS_OK || length > static_cast<goffset>(pageicons::kMaxIconBytes)) {
        tryNext(f->search);
        return;
    }
    readMore(f);
}

// The address a connection of the fetch reached, judged as the one resolved
// was: a name that answers otherwise the second time gets nothing sent.
void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer data) {
    if (event != G_SOCKET_CLIENT_CONNECTED) return;
    const Fetch* f = static_cast<const Fetch*>(data);
    GSocketAddress* remote =
        G_IS_SOCKET_CONNECTION(connection)
            ? g_socket_connection_get_remote_address(G_SOCKET_CONNECTION(connection), nullptr)
            : nullptr;
    const bool reached =
        remote != nullptr && G_IS_INET_SOCKET_ADDRESS(remote) &&
        flashreach::mayReach(
            f->search->reach,
            flash::addressReach(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote))));
    if (remote != nullptr) g_object_unref(remote);
    if (!reached) g_cancellable_cancel(f->cancellable);
}

void connectTo(const FetchPtr& f, GInetAddress* address) {
    // A session of its own: no cookie jar, no cache, no stored logins, no
    // proxy. An http connection goes to the address that was checked; an
    // https one goes by name, so that the server hears the name it serves
    // and its certificate is judged against it, and the address it reached
    // is judged before the handshake.
    const guint seconds = pageicons::kIconWaitMs / 1000;
    if (g_ascii_strcasecmp(g_uri_get_scheme(f->uri), "https") == 0) {
        f->session = soup_session_new_with_options("proxy-resolver", nullptr, "timeout", seconds,
                                                   "idle-timeout", seconds, nullptr);
    } else {
        GSocketAddress* remote = g_inet_socket_address_new(address, static_cast<guint16>(portOf(f->uri)));
        f->session = soup_session_new_with_options("remote-connectable", remote, "proxy-resolver", nullptr,
                                                   "timeout", seconds, "idle-timeout", seconds, nullptr);
        g_object_unref(remote);
    }
    soup_session_remove_feature_by_type(f->session, SOUP_TYPE_AUTH_MANAGER);
    f->message = soup_message_new_from_uri("GET", f->uri);
    soup_message_add_flags(f->message, SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(f->message), "Accept", "image/*");
    // Disconnected when the fetch ends.
    g_signal_connect(f->message, "network-event", G_CALLBACK(onNetworkEvent), f.get());
    soup_session_send_async(
        f->session, f->message, G_PRIORITY_DEFAULT, f->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const FetchPtr f = take<Fetch>(data);
            f->stream = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
            if (f->search->done) return;
            if (f->stream == nullptr) {
                tryNext(f->search);
            } else {
                answered(f);
            }
        },
        hold(f));
}

// Fetches `uri` (taken) for the search: http and https only, without the
// user name and password an address may carry.
void fetch(const SearchPtr& search, GUri* uri, int hops) {
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if ((g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
        host == nullptr || *host == '\0') {
        g_uri_unref(uri);
        tryNext(search);
        return;
    }
    auto f = std::make_shared<Fetch>(search);
    f->hops = hops;
    f->uri = g_uri_build(kHttpUriFlags, scheme, nullptr, host, g_uri_get_port(uri), g_uri_get_path(uri),
                         g_uri_get_query(uri), nullptr);
    g_uri_unref(uri);
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(
        resolver, g_uri_get_host(f->uri), f->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const FetchPtr f = take<Fetch>(data);
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
            if (f->search->done) {
                if (addresses != nullptr) g_resolver_free_addresses(addresses);
                return;
            }
            if (addresses == nullptr) {
                tryNext(f->search);
                return;
            }
            // One lookup: the address checked here is the one connected to.
            GInetAddress* address = flash::chosenAddress(addresses);
            if (flashreach::mayReach(f->search->reach, flash::addressReach(address))) {
                connectTo(f, address);
            } else {
                tryNext(f->search);
            }
            g_resolver_free_addresses(addresses);
        },
        hold(f));
    g_object_unref(resolver);
}

void tryNext(const SearchPtr& search) {
    while (!search->done) {
        if (search->next >= search->addresses.size()) {
            search->done = true;
            return;
        }
        const std::string address = search->addresses[search->next++];
        std::string bytes;
        if (startsWithNoCase(address, "data:")) {
            const std::optional<std::string> data = pageicons::dataAddressBytes(address);
            if (data && decodeIcon(*data, search->png)) search->done = true;
        } else if (startsWithNoCase(address, (std::string(flash::kLocalGameScheme) + ":").c_str())) {
            if (readLocalGameFile(*search, address, bytes) && decodeIcon(bytes, search->png))
                search->done = true;
        } else if (search->networkAllowed) {
            GUri* uri = g_uri_parse(address.c_str(), kHttpUriFlags, nullptr);
            if (uri != nullptr) {
                fetch(search, uri, 0);
                return;
            }
        }
    }
}

void linksRead(GObject* view, GAsyncResult* result, gpointer data) {
    const SearchPtr search = take<Search>(data);
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    std::vector<pageicons::IconLink> links;
    if (value != nullptr && !search->done && jsc_value_is_array(value)) {
        JSCValue* length = jsc_value_object_get_property(value, "length");
        const gint32 count = jsc_value_to_int32(length);
        g_object_unref(length);
        for (gint32 i = 0; i + 2 < count && links.size() < pageicons::kMaxIconLinks; i += 3) {
            std::string parts[3];
            bool strings = true;
            for (gint32 k = 0; k < 3; ++k) {
                JSCValue* part = jsc_value_object_get_property_at_index(value, static_cast<guint>(i + k));
                strings = strings && jsc_value_is_string(part);
                if (strings) {
                    gchar* text = jsc_value_to_string(part);
                    parts[k] = text;
                    g_free(text);
                }
                g_object_unref(part);
            }
            if (strings) links.push_back(pageicons::IconLink{parts[0], parts[1], parts[2]});
        }
    }
    if (value != nullptr) g_object_unref(value);
    if (search->done) return;
    // A page that went meanwhile names no icon of the page that was asked
    // for, and is judged by a reach that is not its own: nothing is fetched.
    const gchar* shown = webkit_web_view_get_uri(search->view);
    if (shown == nullptr || search->page != shown) {
        search->done = true;
        return;
    }
    // A page whose links could not be read is asked for its origin's icon.
    search->addresses = pageicons::iconAddresses(links, search->page);
    tryNext(search);
}

}  // namespace

bool fetchPageIcon(WebKitWebView* view, bool networkAllowed, std::string& png) {
    png.clear();
    const gchar* shown = webkit_web_view_get_uri(view);
    if (shown == nullptr) return false;
    auto search = std::make_shared<Search>();
    search->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    search->page = shown;
    search->networkAllowed = networkAllowed;
    // The page's host as the engine shows it: the page cannot tell another.
    GUri* page = g_uri_parse(shown, G_URI_FLAGS_NONE, nullptr);
    const char* host = page != nullptr ? g_uri_get_host(page) : nullptr;
    search->reach = flashreach::pageReach(host != nullptr ? host : "");
    if (page != nullptr) g_uri_unref(page);

    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "maxLinks",
                          g_variant_new_int32(static_cast<gint32>(pageicons::kMaxIconLinks)));
    g_variant_builder_add(&arguments, "{sv}", "maxLength",
                          g_variant_new_int32(static_cast<gint32>(pageicons::kMaxIconAddressLength)));
    webkit_web_view_call_async_javascript_function(view, kLinksScript, -1, g_variant_builder_end(&arguments),
                                                   kIconWorld, nullptr, search->cancellable, linksRead,
                                                   hold(search));
    // Waits without spinning: the timer wakes the loop when the time is up.
    bool late = false;
    const guint timer = g_timeout_add(
        pageicons::kIconWaitMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!search->done && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    if (!search->done) {
        // Given up: whatever is still on its way ends unused.
        search->done = true;
        g_cancellable_cancel(search->cancellable);
        return false;
    }
    png = search->png;
    return !png.empty();
}

bool decodeIcon(std::string_view bytes, std::string& png) {
    png.clear();
    const std::optional<pageicons::IconImage> image = pageicons::imageToDecode(bytes);
    if (!image) return false;
    const char* type = nullptr;
    switch (image->format) {
        case pageicons::ImageFormat::Png:
            type = "png";
            break;
        case pageicons::ImageFormat::Gif:
            type = "gif";
            break;
        case pageicons::ImageFormat::Jpeg:
            type = "jpeg";
            break;
        case pageicons::ImageFormat::Bmp:
            type = "bmp";
            break;
        case pageicons::ImageFormat::Ico:
            type = "ico";
            break;
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (loader == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // The decoder's own reading of the header counts too: a size of nothing
    // makes it stop before it takes memory for a pixel.
    g_signal_connect(loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer) {
                         if (width <= 0 || height <= 0 || width > pageicons::kMaxIconSide ||
                             height > pageicons::kMaxIconSide) {
                             gdk_pixbuf_loader_set_size(l, 0, 0);
                         }
                     }),
                     nullptr);
    const auto* data = reinterpret_cast<const guchar*>(image->bytes.data());
    bool decoded = gdk_pixbuf_loader_write(loader, data, image->bytes.size(), &error);
    g_clear_error(&error);
    decoded = gdk_pixbuf_loader_close(loader, decoded ? &error : nullptr) && decoded;
    g_clear_error(&error);
    GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) <= pageicons::kMaxIconSide &&
        gdk_pixbuf_get_height(pixbuf) <= pageicons::kMaxIconSide) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
            png.assign(buffer, size);
            g_free(buffer);
        }
        g_clear_error(&error);
    }
    g_object_unref(loader);
    return !png.empty();
}

}  // namespace wgs::gtkbackend
