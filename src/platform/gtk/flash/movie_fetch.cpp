#include "platform/gtk/flash/movie_fetch.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/flash/policy.h"
#include "platform/flash/reach.h"
#include "platform/gtk/flash/socket_permission.h"

namespace wgs::flash {
namespace {

using flashloads::kMaxRedirects;

// Enough of a movie's first bytes to tell it by.
constexpr gsize kSignatureBytes = 16;

std::string lower(const char* text) {
    if (text == nullptr) return std::string();
    char* down = g_ascii_strdown(text, -1);
    std::string s = down;
    g_free(down);
    return s;
}

int portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0) return port;
    return lower(g_uri_get_scheme(uri)) == "https" ? 443 : 80;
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

// One exchange chain of a load: the load itself, the check of its movie, or
// a hop of a redirect, each with a session of its own.
struct Load {
    flashloads::LoadMemory* memory = nullptr;
    GCancellable* cancellable = nullptr;
    guint idleSeconds = 30;
    GUri* movie = nullptr;
    GUri* target = nullptr;
    std::string pageHost;
    GInetAddress* address = nullptr;
    SoupSession* session = nullptr;
    std::string method = "GET";
    RouteBodyPtr body;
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
    std::function<void(guint status, SoupMessageHeaders* headers, RouteBodyPtr body)> answered;

    ~Load() {
        if (session != nullptr) {
            // Its connections go with it, whatever they were doing.
            soup_session_abort(session);
            g_object_unref(session);
        }
        if (address != nullptr) g_object_unref(address);
        if (target != nullptr) g_uri_unref(target);
        if (movie != nullptr) g_uri_unref(movie);
        if (cancellable != nullptr) g_object_unref(cancellable);
    }

    void refuse(const std::string& why) { refused(why); }

    // A load of the same page, for the same movie, under the same end.
    std::shared_ptr<Load> sibling(GUri* to) const {
        auto other = std::make_shared<Load>();
        other->memory = memory;
        other->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
        other->idleSeconds = idleSeconds;
        other->movie = g_uri_ref(movie);
        other->target = to;
        other->pageHost = pageHost;
        return other;
    }
};

using LoadPtr = std::shared_ptr<Load>;

// Sends `message` on the load's session: the callback gets the status, the
// response headers and at most `limit` bytes of the body (null where the
// exchange failed or the body was larger, or the route holds all it may).
void exchange(const LoadPtr& load, SoupMessage* message, gsize limit,
              std::function<void(guint, SoupMessageHeaders*, RouteBodyPtr, ReadEnd)> done) {
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(message, "accept-certificate", G_CALLBACK(onAcceptCertificate), nullptr);
    struct Sending {
        LoadPtr load;
        SoupMessage* message;
        gsize limit;
        std::function<void(guint, SoupMessageHeaders*, RouteBodyPtr, ReadEnd)> done;
    };
    auto* sending = new Sending{load, SOUP_MESSAGE(g_object_ref(message)), limit, std::move(done)};
    soup_session_send_async(
        load->session, message, G_PRIORITY_DEFAULT, load->cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Sending> s(static_cast<Sending*>(data));
            GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, nullptr);
            if (stream == nullptr) {
                s->done(0, nullptr, nullptr, ReadEnd::Failed);
                g_object_unref(s->message);
                return;
            }
            const guint status = soup_message_get_status(s->message);
            SoupMessageHeaders* headers = soup_message_get_response_headers(s->message);
            const goffset declared = soup_message_headers_get_content_length(headers);
            if (declared > 0 && static_cast<guint64>(declared) > s->limit) {
                g_input_stream_close(stream, nullptr, nullptr);
                g_object_unref(stream);
                s->done(status, headers, nullptr, ReadEnd::TooLarge);
                g_object_unref(s->message);
                return;
            }
            SoupMessage* message = s->message;
            auto done = std::move(s->done);
            const gsize enough = s->load->firstBytesOnly ? kSignatureBytes : 0;
            readBody(stream, s->limit, enough, s->load->cancellable,
                     [message, status, done](ReadEnd end, RouteBodyPtr body) {
                         done(status, soup_message_get_response_headers(message), std::move(body), end);
                         g_object_unref(message);
                     });
            g_object_unref(stream);
        },
        sending);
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
    if (load->memory->knowsMovie(movie)) {
        checkPolicyThenFetch(load);
        return;
    }
    if (movie == uriText(load->target)) {
        // The movie itself: it is served only as a movie.
        load->mustBeMovie = true;
        checkPolicyThenFetch(load);
        return;
    }
    LoadPtr check = load->sibling(g_uri_ref(load->movie));
    check->mustBeMovie = true;
    check->firstBytesOnly = true;
    check->refused = [load](const std::string& why) { load->refuse("the movie named: " + why); };
    check->answered = [load, movie](guint, SoupMessageHeaders*, RouteBodyPtr) {
        if (!load->memory->knowsMovie(movie)) {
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
    LoadPtr hop = load->sibling(target);
    hop->mustBeMovie = load->mustBeMovie;
    hop->firstBytesOnly = load->firstBytesOnly;
    hop->hops = load->hops + 1;
    hop->refused = load->refused;
    hop->answered = load->answered;
    // 307 and 308 repeat the request as it was; the others become a GET.
    if (status == SOUP_STATUS_TEMPORARY_REDIRECT || status == SOUP_STATUS_PERMANENT_REDIRECT) {
        hop->method = load->method;
        hop->bodyType = load->bodyType;
        hop->body = load->body;
    }
    resolveThenConnect(hop);
}

std::string whyNot(guint status, ReadEnd end) {
    if (status == 0) return "the server could not be reached";
    switch (end) {
        case ReadEnd::TooLarge:
            return "the answer is too large";
        case ReadEnd::OverBudget:
            return "too many bytes of loads are held at once";
        default:
            return "the answer could not be read";
    }
}

void fetchTarget(const LoadPtr& load) {
    GUri* uri = load->target;
    SoupMessage* message = soup_message_new_from_uri(load->method.c_str(), uri);
    if (load->firstBytesOnly) {
        soup_message_headers_replace(soup_message_get_request_headers(message), "Range", "bytes=0-15");
    }
    if (load->method == "POST") {
        const char* type =
            load->bodyType.empty() ? "application/x-www-form-urlencoded" : load->bodyType.c_str();
        if (load->body != nullptr) {
            GInputStream* stream = load->body->stream();
            soup_message_set_request_body(message, type, stream, static_cast<gssize>(load->body->size()));
            g_object_unref(stream);
        } else {
            GBytes* empty = g_bytes_new(nullptr, 0);
            soup_message_set_request_body_from_bytes(message, type, empty);
            g_bytes_unref(empty);
        }
    }
    exchange(load, message, flashloads::kMaxLoadBytes,
             [load](guint status, SoupMessageHeaders* headers, RouteBodyPtr body, ReadEnd end) {
                 if (status == 0 || body == nullptr) {
                     load->refuse(whyNot(status, end));
                 } else if (SOUP_STATUS_IS_REDIRECTION(status)) {
                     followRedirect(load, status, headers);
                 } else if (load->mediaOnly &&
                            !(SOUP_STATUS_IS_SUCCESSFUL(status) && flashloads::isMedia(body->first()))) {
                     load->refuse("the host's crossdomain.xml grants the movie nothing");
                 } else if (load->mustBeMovie && SOUP_STATUS_IS_SUCCESSFUL(status) &&
                            !flashloads::isMovie(body->first())) {
                     load->refuse("the movie's address gives no movie");
                 } else {
                     if (load->mustBeMovie && SOUP_STATUS_IS_SUCCESSFUL(status)) {
                         load->memory->rememberMovie(uriText(load->movie));
                     }
                     load->answered(status, headers, std::move(body));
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
    if (const auto* known = load->memory->policyFor(key)) {
        decide(load, *known);
        return;
    }
    GUri* policyUri = g_uri_build(static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), g_uri_get_scheme(load->target),
                                  nullptr, g_uri_get_host(load->target), g_uri_get_port(load->target),
                                  "/crossdomain.xml", nullptr, nullptr);
    SoupMessage* message = soup_message_new_from_uri("GET", policyUri);
    g_uri_unref(policyUri);
    exchange(load, message, flashpolicy::kMaxPolicyBytes,
             [load, key](guint status, SoupMessageHeaders*, RouteBodyPtr body, ReadEnd end) {
                 // Ended with its page, or out of room: nothing is learnt, nothing fetched.
                 if (g_cancellable_is_cancelled(load->cancellable) || end == ReadEnd::OverBudget) {
                     load->refuse(whyNot(status, end));
                     return;
                 }
                 std::optional<flashpolicy::PolicyFile> policy;
                 if (status == SOUP_STATUS_OK && body != nullptr)
                     policy = flashpolicy::parsePolicy(body->text());
                 // A server that could not be reached, or whose answer broke
                 // off, is asked again next time.
                 if (status != 0 && end != ReadEnd::Failed) load->memory->rememberPolicy(key, policy);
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
                                      load->idleSeconds, "idle-timeout", load->idleSeconds, nullptr);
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
        resolver, g_uri_get_host(load->target), load->cancellable,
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

void fetchThroughRoute(RouteFetch fetch) {
    auto load = std::make_shared<Load>();
    load->memory = fetch.memory;
    load->cancellable = G_CANCELLABLE(g_object_ref(fetch.cancellable));
    load->idleSeconds = fetch.idleSeconds;
    load->movie = fetch.movie;
    load->target = fetch.target;
    load->pageHost = std::move(fetch.pageHost);
    load->method = std::move(fetch.method);
    load->body = std::move(fetch.body);
    load->bodyType = std::move(fetch.bodyType);
    load->refused = std::move(fetch.refused);
    load->answered = std::move(fetch.answered);
    resolveThenConnect(load);
}

}  // namespace wgs::flash
