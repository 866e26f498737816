#include "platform/gtk/flash/movie_loads.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/flash_reach.h"
#include "platform/gtk/flash/socket_permission.h"

namespace wgs::flash {
namespace {

constexpr const char* kContextKey = "wgs-flash-movie-loads";
constexpr guint kTimeoutSeconds = 30;
using flashloads::kMaxRedirects;

std::string lower(const char* text) {
    if (text == nullptr) return std::string();
    char* down = g_ascii_strdown(text, -1);
    std::string s = down;
    g_free(down);
    return s;
}

// An http or https address without user name or password; null otherwise.
GUri* parseWebAddress(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (uri == nullptr) return nullptr;
    const std::string scheme = lower(g_uri_get_scheme(uri));
    const char* host = g_uri_get_host(uri);
    if ((scheme != "http" && scheme != "https") || host == nullptr || *host == '\0' ||
        g_uri_get_user(uri) != nullptr || g_uri_get_password(uri) != nullptr) {
        g_uri_unref(uri);
        return nullptr;
    }
    return uri;
}

int portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0) return port;
    return lower(g_uri_get_scheme(uri)) == "https" ? 443 : 80;
}

// The host of the page that asked, from the request's Origin, which the
// engine sets on every fetch the emulator makes (platform/flash_loads.h).
std::string pageHostOf(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return origin != nullptr ? flashloads::pageHostOfOrigin(origin) : std::string();
}

void fail(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s: %s", why.c_str(),
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Reads a stream to its end, at most `limit` bytes; the callback gets the
// bytes, or nothing where reading failed or the limit was passed.
struct Reading {
    GInputStream* stream;
    gsize limit;
    GByteArray* data;
    std::function<void(GBytes*)> done;
};

void readNext(std::unique_ptr<Reading> reading) {
    GInputStream* stream = reading->stream;
    g_input_stream_read_bytes_async(
        stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reading> r(static_cast<Reading*>(data));
            GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
            const gsize size = chunk != nullptr ? g_bytes_get_size(chunk) : 0;
            if (chunk == nullptr || r->data->len + size > r->limit) {
                if (chunk != nullptr) g_bytes_unref(chunk);
                g_input_stream_close(r->stream, nullptr, nullptr);
                g_object_unref(r->stream);
                g_byte_array_unref(r->data);
                r->done(nullptr);
                return;
            }
            if (size == 0) {
                g_bytes_unref(chunk);
                g_object_unref(r->stream);
                GBytes* all = g_byte_array_free_to_bytes(r->data);
                r->done(all);
                g_bytes_unref(all);
                return;
            }
            g_byte_array_append(r->data, static_cast<const guint8*>(g_bytes_get_data(chunk, nullptr)),
                                static_cast<guint>(size));
            g_bytes_unref(chunk);
            readNext(std::move(r));
        },
        reading.release());
}

void readAll(GInputStream* stream, gsize limit, std::function<void(GBytes*)> done) {
    readNext(std::unique_ptr<Reading>(
        new Reading{G_INPUT_STREAM(g_object_ref(stream)), limit, g_byte_array_new(), std::move(done)}));
}

// The certificate of an https server reached at the checked address, judged
// against the host's name: the connection goes to an address, not a name.
gboolean onAcceptCertificate(SoupMessage* message, GTlsCertificate* certificate, GTlsCertificateFlags,
                             gpointer) {
    GTlsDatabase* database = g_tls_backend_get_default_database(g_tls_backend_get_default());
    if (database == nullptr) return FALSE;
    GUri* uri = soup_message_get_uri(message);
    GSocketConnectable* identity =
        g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(portOf(uri)));
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                    identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    g_object_unref(database);
    return flags == 0;
}

}  // namespace

struct MovieLoads::Load {
    MovieLoads* loads = nullptr;
    GUri* movie = nullptr;
    GUri* target = nullptr;
    std::string pageHost;
    GInetAddress* address = nullptr;
    SoupSession* session = nullptr;
    std::string method = "GET";
    GBytes* body = nullptr;
    std::string bodyType;
    // The load of a movie itself: served only where its bytes are a movie's.
    bool mustBeMovie = false;
    // Only the first bytes are wanted (a movie's signature).
    bool firstBytesOnly = false;
    // Redirects followed to come here.
    int hops = 0;
    // No policy grants the movie this origin's data: only a movie, an image,
    // a sound or a video is served.
    bool mediaOnly = false;
    std::function<void(const std::string& why)> refused;
    std::function<void(guint status, SoupMessageHeaders* headers, GBytes* body)> answered;

    ~Load() {
        if (body != nullptr) g_bytes_unref(body);
        if (session != nullptr) g_object_unref(session);
        if (address != nullptr) g_object_unref(address);
        if (target != nullptr) g_uri_unref(target);
        if (movie != nullptr) g_uri_unref(movie);
    }

    void refuse(const std::string& why) { refused(why); }
};

using LoadPtr = std::shared_ptr<MovieLoads::Load>;

namespace {

// Sends `message` on the load's session: the callback gets the status, the
// response headers and at most `limit` bytes of the body (null where the
// exchange failed or the body was larger).
void exchange(const LoadPtr& load, SoupMessage* message, gsize limit,
              std::function<void(guint, SoupMessageHeaders*, GBytes*)> done) {
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(message, "accept-certificate", G_CALLBACK(onAcceptCertificate), nullptr);
    struct Sending {
        LoadPtr load;
        SoupMessage* message;
        gsize limit;
        std::function<void(guint, SoupMessageHeaders*, GBytes*)> done;
    };
    auto* sending = new Sending{load, SOUP_MESSAGE(g_object_ref(message)), limit, std::move(done)};
    soup_session_send_async(
        load->session, message, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sending> s(static_cast<Sending*>(data));
            GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
            if (stream == nullptr) {
                s->done(0, nullptr, nullptr);
                g_object_unref(s->message);
                return;
            }
            const guint status = soup_message_get_status(s->message);
            SoupMessageHeaders* headers = soup_message_get_response_headers(s->message);
            const goffset declared = soup_message_headers_get_content_length(headers);
            if (declared > 0 && static_cast<guint64>(declared) > s->limit) {
                g_input_stream_close(stream, nullptr, nullptr);
                g_object_unref(stream);
                s->done(status, headers, nullptr);
                g_object_unref(s->message);
                return;
            }
            SoupMessage* message = s->message;
            auto done = std::move(s->done);
            readAll(stream, s->limit, [message, status, done](GBytes* bytes) {
                done(status, soup_message_get_response_headers(message), bytes);
                g_object_unref(message);
            });
            g_object_unref(stream);
        },
        sending);
}

}  // namespace

namespace {

// The answer the page gets: the status and type of the server's, readable
// by any origin, as a public fetch would have read it.
void respondWith(WebKitURISchemeRequest* request, guint status, SoupMessageHeaders* received, GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    const char* type = soup_message_headers_get_one(received, "Content-Type");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (type != nullptr) {
        webkit_uri_scheme_response_set_content_type(response, type);
        soup_message_headers_replace(headers, "Content-Type", type);
    }
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    // Never kept by the engine: what one page's reach fetched must not be
    // handed from a cache to a page of less reach.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    // Data for the emulator, never a document: shown as a page, it would run
    // in an origin of its own with the scripts its server put there.
    soup_message_headers_replace(headers, "Content-Security-Policy", "sandbox");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

std::string originOf(GUri* uri) {
    return lower(g_uri_get_scheme(uri)) + "://" + lower(g_uri_get_host(uri)) + ":" +
           std::to_string(portOf(uri));
}

std::string uriText(GUri* uri) {
    char* text = g_uri_to_string(uri);
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

std::string_view textOf(GBytes* bytes) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data != nullptr ? std::string_view(data, size) : std::string_view();
}

bool isMovie(GBytes* bytes) {
    return flashloads::isMovie(textOf(bytes));
}

bool isMedia(GBytes* bytes) {
    return flashloads::isMedia(textOf(bytes));
}

void resolveThenConnect(const LoadPtr& load);
void checkPolicyThenFetch(const LoadPtr& load);
void fetchTarget(const LoadPtr& load);

// The movie a load names must be one: the program fetched it, without
// credentials and within the page's reach, and its bytes are a movie's. A
// page naming its own text as "the movie" to read another origin's data with
// it gets nothing; a page naming a real movie gets what that movie could
// read, which is no more than a public fetch gets.
void confirmMovieThen(const LoadPtr& load) {
    // The movie's own file (after a redirect, or to confirm a movie): it is
    // served as a movie or not at all.
    if (load->mustBeMovie) {
        fetchTarget(load);
        return;
    }
    const std::string movie = uriText(load->movie);
    if (load->loads->memory_.knowsMovie(movie)) {
        checkPolicyThenFetch(load);
        return;
    }
    if (movie == uriText(load->target)) {
        // The movie itself: it is served only as a movie.
        load->mustBeMovie = true;
        checkPolicyThenFetch(load);
        return;
    }
    auto check = std::make_shared<MovieLoads::Load>();
    check->loads = load->loads;
    check->movie = g_uri_ref(load->movie);
    check->target = g_uri_ref(load->movie);
    check->pageHost = load->pageHost;
    check->mustBeMovie = true;
    check->firstBytesOnly = true;
    check->refused = [load](const std::string& why) { load->refuse("the movie named: " + why); };
    check->answered = [load, movie](guint, SoupMessageHeaders*, GBytes*) {
        if (!load->loads->memory_.knowsMovie(movie)) {
            load->refuse("the movie named could not be read");
            return;
        }
        checkPolicyThenFetch(load);
    };
    resolveThenConnect(check);
}

// A redirect is a load of its own: its address is resolved, reached and
// granted (another origin's crossdomain.xml) as if the movie had asked for it,
// as Flash Player judged a redirected load by where it ended. A movie's own
// file may end anywhere: a movie may be embedded from any host.
void followRedirect(const LoadPtr& load, guint status, SoupMessageHeaders* headers) {
    const char* location = soup_message_headers_get_one(headers, "Location");
    GUri* next = location != nullptr && load->hops < kMaxRedirects
                     ? g_uri_parse_relative(load->target, location,
                                            static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)
                     : nullptr;
    GUri* target = next != nullptr ? parseWebAddress(uriText(next)) : nullptr;
    if (next != nullptr) g_uri_unref(next);
    if (target == nullptr) {
        load->refuse("a redirect leads nowhere a movie may load from");
        return;
    }
    auto hop = std::make_shared<MovieLoads::Load>();
    hop->loads = load->loads;
    hop->movie = g_uri_ref(load->movie);
    hop->target = target;
    hop->pageHost = load->pageHost;
    hop->mustBeMovie = load->mustBeMovie;
    hop->firstBytesOnly = load->firstBytesOnly;
    hop->hops = load->hops + 1;
    hop->refused = load->refused;
    hop->answered = load->answered;
    // 307 and 308 repeat the request as it was; the others become a GET.
    if (status == SOUP_STATUS_TEMPORARY_REDIRECT || status == SOUP_STATUS_PERMANENT_REDIRECT) {
        hop->method = load->method;
        hop->bodyType = load->bodyType;
        if (load->body != nullptr) hop->body = g_bytes_ref(load->body);
    }
    resolveThenConnect(hop);
}

void fetchTarget(const LoadPtr& load) {
    GUri* uri = load->target;
    SoupMessage* message = soup_message_new_from_uri(load->method.c_str(), uri);
    if (load->firstBytesOnly) {
        soup_message_headers_replace(soup_message_get_request_headers(message), "Range", "bytes=0-15");
    }
    if (load->body != nullptr) {
        soup_message_set_request_body_from_bytes(
            message, load->bodyType.empty() ? "application/x-www-form-urlencoded" : load->bodyType.c_str(),
            load->body);
    }
    exchange(load, message, kMaxLoadBytes, [load](guint status, SoupMessageHeaders* headers, GBytes* bytes) {
        if (status == 0 || bytes == nullptr) {
            load->refuse(status == 0 ? "the server could not be reached" : "the answer is too large");
        } else if (SOUP_STATUS_IS_REDIRECTION(status)) {
            followRedirect(load, status, headers);
        } else if (load->mediaOnly && !(SOUP_STATUS_IS_SUCCESSFUL(status) && isMedia(bytes))) {
            load->refuse("the host's crossdomain.xml grants the movie nothing");
        } else if (load->mustBeMovie && SOUP_STATUS_IS_SUCCESSFUL(status) && !isMovie(bytes)) {
            load->refuse("the movie's address gives no movie");
        } else {
            if (load->mustBeMovie && SOUP_STATUS_IS_SUCCESSFUL(status)) {
                load->loads->memory_.rememberMovie(uriText(load->movie));
            }
            load->answered(status, headers, bytes);
        }
    });
    g_object_unref(message);
}

void decide(const LoadPtr& load, const std::optional<flashpolicy::PolicyFile>& policy) {
    load->mediaOnly = flashloads::mediaOnly(policy, lower(g_uri_get_scheme(load->target)) == "https",
                                            lower(g_uri_get_host(load->movie)),
                                            lower(g_uri_get_scheme(load->movie)) == "https");
    fetchTarget(load);
}

void checkPolicyThenFetch(const LoadPtr& load) {
    // A movie reads its own origin's data as it likes; another origin's (another
    // port of its host too) only where that origin's policy file grants the
    // movie's domain.
    if (originOf(load->movie) == originOf(load->target)) {
        fetchTarget(load);
        return;
    }
    char* text = g_inet_address_to_string(load->address);
    const std::string key = originOf(load->target) + " " + text;
    g_free(text);
    if (const auto* known = load->loads->memory_.policyFor(key)) {
        decide(load, *known);
        return;
    }
    GUri* policyUri = g_uri_build(static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), g_uri_get_scheme(load->target),
                                  nullptr, g_uri_get_host(load->target), g_uri_get_port(load->target),
                                  "/crossdomain.xml", nullptr, nullptr);
    SoupMessage* message = soup_message_new_from_uri("GET", policyUri);
    g_uri_unref(policyUri);
    exchange(load, message, flashpolicy::kMaxPolicyBytes,
             [load, key](guint status, SoupMessageHeaders*, GBytes* bytes) {
                 std::optional<flashpolicy::PolicyFile> policy;
                 if (status == SOUP_STATUS_OK && bytes != nullptr) {
                     gsize size = 0;
                     const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     policy = flashpolicy::parsePolicy(std::string_view(data != nullptr ? data : "", size));
                 }
                 // A server that could not be reached is asked again next time.
                 if (status != 0) load->loads->memory_.rememberPolicy(key, policy);
                 decide(load, policy);
             });
    g_object_unref(message);
}

void connectTo(const LoadPtr& load, GInetAddress* address) {
    load->address = G_INET_ADDRESS(g_object_ref(address));
    // A session of its own: no cookie jar, no cache, no stored logins, no
    // proxy; every connection goes to the address that was checked.
    GSocketAddress* remote = g_inet_socket_address_new(address, static_cast<guint16>(portOf(load->target)));
    load->session =
        soup_session_new_with_options("remote-connectable", remote, "proxy-resolver", nullptr, "timeout",
                                      kTimeoutSeconds, "idle-timeout", kTimeoutSeconds, nullptr);
    g_object_unref(remote);
    soup_session_remove_feature_by_type(load->session, SOUP_TYPE_AUTH_MANAGER);
    confirmMovieThen(load);
}

void resolveThenConnect(const LoadPtr& load) {
    const flashreach::Reach page = flashreach::pageReach(load->pageHost);
    GResolver* resolver = g_resolver_get_default();
    struct Resolving {
        LoadPtr load;
        flashreach::Reach page;
    };
    g_resolver_lookup_by_name_async(
        resolver, g_uri_get_host(load->target), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Resolving> r(static_cast<Resolving*>(data));
            GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
            if (addresses == nullptr) {
                r->load->refuse("the host's name is not known");
                return;
            }
            // One lookup: the address checked here is the one connected to.
            GInetAddress* address = chosenAddress(addresses);
            if (!flashreach::mayReach(r->page, addressReach(address))) {
                r->load->refuse("the page may not reach this address");
            } else {
                connectTo(r->load, address);
            }
            g_resolver_free_addresses(addresses);
        },
        new Resolving{load, page});
    g_object_unref(resolver);
}

}  // namespace

void MovieLoads::onRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto load = std::make_shared<Load>();
    load->loads = static_cast<MovieLoads*>(self);
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                 g_object_unref);
    load->refused = [held](const std::string& why) { fail(held.get(), why); };
    load->answered = [held](guint status, SoupMessageHeaders* headers, GBytes* body) {
        respondWith(held.get(), status, headers, body);
    };
    // flash-load://load/<movie, escaped>/<target as the emulator wrote it>
    const std::optional<flashloads::RouteAddresses> route =
        flashloads::parseRoute(webkit_uri_scheme_request_get_uri(request), kLoadPrefix);
    if (!route) {
        load->refuse("not a movie's load");
        return;
    }
    load->movie = parseWebAddress(route->movie);
    load->target = parseWebAddress(route->target);
    if (load->movie == nullptr || load->target == nullptr) {
        load->refuse("not an http or https address");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    load->method = method != nullptr ? method : "GET";
    if (load->method != "GET" && load->method != "POST") {
        load->refuse("only GET and POST are sent");
        return;
    }
    // The emulator fetches in CORS mode, which always says who asks; a
    // request without an Origin is a navigation or an element's load, which
    // the route does not serve.
    SoupMessageHeaders* requestHeaders = webkit_uri_scheme_request_get_http_headers(request);
    if (requestHeaders == nullptr || soup_message_headers_get_one(requestHeaders, "Origin") == nullptr) {
        load->refuse("only the emulator's fetches are served");
        return;
    }
    load->pageHost = pageHostOf(request);
    if (load->method == "POST") {
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            const char* type = soup_message_headers_get_one(headers, "Content-Type");
            // One line of text: it goes into the request as it is.
            if (type != nullptr && std::strpbrk(type, "\r\n") == nullptr) load->bodyType = type;
        }
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        if (body != nullptr) {
            readAll(body, kMaxPostBytes, [load](GBytes* bytes) {
                if (bytes == nullptr) {
                    load->refuse("the request's body is too large");
                    return;
                }
                load->body = g_bytes_ref(bytes);
                resolveThenConnect(load);
            });
            g_object_unref(body);
            return;
        }
        load->body = g_bytes_new(nullptr, 0);
    }
    resolveThenConnect(load);
}

MovieLoads* MovieLoads::enable(WebKitWebContext* context) {
    if (auto* existing = static_cast<MovieLoads*>(g_object_get_data(G_OBJECT(context), kContextKey)))
        return existing;
    MovieLoads* self = new MovieLoads;
    g_object_set_data_full(G_OBJECT(context), kContextKey, self,
                           [](gpointer data) { delete static_cast<MovieLoads*>(data); });
    webkit_web_context_register_uri_scheme(context, kLoadScheme, onRequest, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that https pages use it without mixed-content blocking;
    // CORS-enabled, since the emulator fetches in CORS mode. Every answer is
    // one a public fetch could have had: see the header.
    webkit_security_manager_register_uri_scheme_as_secure(security, kLoadScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLoadScheme);
    return self;
}

}  // namespace wgs::flash
