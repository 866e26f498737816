#include "platform/gtk/flash/movie_loads.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/flash/movie_fetch.h"
#include "platform/gtk/flash/route_body.h"

namespace wgs::flash {
namespace {

constexpr const char* kContextKey = "wgs-flash-movie-loads";
// The number the route knows a view by, kept on the view.
constexpr const char* kViewKey = "wgs-flash-movie-loads-view";

void fail(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s: %s", why.c_str(),
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The answer the page gets: the status and type of the server's, readable
// by any origin, as a public fetch would have read it. The body's blocks go
// to the engine as they are, counted until it lets go of them.
void respondWith(WebKitURISchemeRequest* request, guint status, SoupMessageHeaders* received,
                 RouteBody& body) {
    GInputStream* stream = body.stream();
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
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

}  // namespace

struct MovieLoads::Request {
    WebKitURISchemeRequest* request = nullptr;
    ViewId view = 0;
    LoadId id = 0;
    // Ends every exchange of the load, once it is answered or ended.
    GCancellable* cancellable = g_cancellable_new();
    guint deadline = 0;
    bool answered = false;
    GUri* movie = nullptr;
    GUri* target = nullptr;
    std::string pageHost;
    std::string method;
    std::string bodyType;

    ~Request() {
        if (movie != nullptr) g_uri_unref(movie);
        if (target != nullptr) g_uri_unref(target);
        g_object_unref(cancellable);
        g_object_unref(request);
    }
};

namespace {

// The deadline's timer knows its load by number: the load may be gone by then.
struct Deadline {
    MovieLoads* loads;
    MovieLoads::RequestPtr request;
};

}  // namespace

MovieLoads::~MovieLoads() {
    for (auto& [id, w] : views_) {
        g_signal_handler_disconnect(w.view, w.committed);
        g_signal_handler_disconnect(w.view, w.destroyed);
    }
    for (auto& [id, request] : requests_) {
        if (request->deadline != 0) g_source_remove(request->deadline);
        g_cancellable_cancel(request->cancellable);
    }
}

void MovieLoads::setLimits(const flashloads::RouteLimits& limits) {
    limits_ = limits;
    admission_ = flashloads::RouteAdmission(limits);
}

MovieLoads::ViewId MovieLoads::watch(WebKitWebView* view) {
    if (gpointer known = g_object_get_data(G_OBJECT(view), kViewKey)) {
        const ViewId id = *static_cast<ViewId*>(known);
        if (views_.count(id) != 0) return id;
    }
    const ViewId id = ++lastView_;
    g_object_set_data_full(G_OBJECT(view), kViewKey, new ViewId(id),
                           [](gpointer data) { delete static_cast<ViewId*>(data); });
    Watch w{view, 0, 0};
    w.committed = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    w.destroyed = g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), this);
    views_.emplace(id, w);
    return id;
}

void MovieLoads::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (gpointer known = g_object_get_data(G_OBJECT(view), kViewKey)) {
        static_cast<MovieLoads*>(self)->pageGone(*static_cast<ViewId*>(known), false);
    }
}

void MovieLoads::onViewDestroyed(WebKitWebView* view, gpointer self) {
    if (gpointer known = g_object_get_data(G_OBJECT(view), kViewKey)) {
        static_cast<MovieLoads*>(self)->pageGone(*static_cast<ViewId*>(known), true);
    }
}

void MovieLoads::pageGone(ViewId view, bool viewGone) {
    const flashloads::RouteAdmission::PageLoads loads = admission_.pageGone(view);
    const char* why = viewGone ? "the page's view is gone" : "the page is gone";
    // The waiting loads first, so that none of them takes a place that a
    // running one gives up.
    for (const std::vector<LoadId>* list : {&loads.waiting, &loads.running}) {
        for (LoadId id : *list) {
            const auto found = requests_.find(id);
            if (found != requests_.end()) endWithError(RequestPtr(found->second), why);
        }
    }
    if (!viewGone) return;
    const auto watched = views_.find(view);
    if (watched == views_.end()) return;
    g_signal_handler_disconnect(watched->second.view, watched->second.committed);
    g_signal_handler_disconnect(watched->second.view, watched->second.destroyed);
    views_.erase(watched);
}

void MovieLoads::end(const RequestPtr& request, const std::function<void(WebKitURISchemeRequest*)>& answer) {
    if (request->answered) return;
    request->answered = true;
    answer(request->request);
    if (request->deadline != 0) {
        g_source_remove(request->deadline);
        request->deadline = 0;
    }
    // Whatever of the load still runs stops, and its connections close.
    g_cancellable_cancel(request->cancellable);
    requests_.erase(request->id);
    for (LoadId next : admission_.end(request->id)) {
        const auto found = requests_.find(next);
        if (found != requests_.end()) run(RequestPtr(found->second));
    }
}

void MovieLoads::endWithError(const RequestPtr& request, const std::string& why) {
    end(request, [&why](WebKitURISchemeRequest* r) { fail(r, why); });
}

gboolean MovieLoads::onDeadline(gpointer data) {
    auto* deadline = static_cast<Deadline*>(data);
    deadline->request->deadline = 0;
    deadline->loads->endWithError(deadline->request, "the load took too long");
    return G_SOURCE_REMOVE;
}

void MovieLoads::run(const RequestPtr& request) {
    request->deadline = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limits_.wholeLoad.count()),
                                           onDeadline, new Deadline{this, request},
                                           [](gpointer data) { delete static_cast<Deadline*>(data); });
    auto fetch = [this, request](RouteBodyPtr body) {
        RouteFetch f;
        f.memory = &memory_;
        f.cancellable = request->cancellable;
        const auto idle = std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count();
        f.idleSeconds = static_cast<guint>(std::max<decltype(idle)>(1, idle));
        f.movie = g_uri_ref(request->movie);
        f.target = g_uri_ref(request->target);
        f.pageHost = request->pageHost;
        f.method = request->method;
        f.body = std::move(body);
        f.bodyType = request->bodyType;
        f.refused = [this, request](const std::string& why) { endWithError(request, why); };
        f.answered = [this, request](guint status, SoupMessageHeaders* headers, RouteBodyPtr answer) {
            end(request, [&](WebKitURISchemeRequest* r) { respondWith(r, status, headers, *answer); });
        };
        fetchThroughRoute(std::move(f));
    };
    GInputStream* body =
        request->method == "POST" ? webkit_uri_scheme_request_get_http_body(request->request) : nullptr;
    if (body == nullptr) {
        fetch(nullptr);
        return;
    }
    readBody(body, flashloads::kMaxPostBytes, 0, request->cancellable,
             [this, request, fetch](ReadEnd why, RouteBodyPtr bytes) {
                 if (why == ReadEnd::Whole) {
                     fetch(std::move(bytes));
                 } else {
                     endWithError(request, why == ReadEnd::OverBudget
                                               ? "too many bytes of loads are held at once"
                                               : "the request's body is too large");
                 }
             });
    g_object_unref(body);
}

void MovieLoads::onRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<MovieLoads*>(self)->receive(request);
}

void MovieLoads::receive(WebKitURISchemeRequest* request) {
    // flash-load://load/<movie, escaped>/<target as the emulator wrote it>
    const std::optional<flashloads::RouteAddresses> route =
        flashloads::parseRoute(webkit_uri_scheme_request_get_uri(request), kLoadPrefix);
    if (!route) {
        fail(request, "not a movie's load");
        return;
    }
    auto r = std::make_shared<Request>();
    r->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    r->movie = parseWebAddress(route->movie);
    r->target = parseWebAddress(route->target);
    if (r->movie == nullptr || r->target == nullptr) {
        fail(request, "not an http or https address");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r->method = method != nullptr ? method : "GET";
    if (r->method != "GET" && r->method != "POST") {
        fail(request, "only GET and POST are sent");
        return;
    }
    // The emulator fetches in CORS mode, which always says who asks; a
    // request without an Origin is a navigation or an element's load, which
    // the route does not serve.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (origin == nullptr) {
        fail(request, "only the emulator's fetches are served");
        return;
    }
    r->pageHost = flashloads::pageHostOfOrigin(origin);
    if (r->method == "POST") {
        const char* type = soup_message_headers_get_one(headers, "Content-Type");
        // One line of text: it goes into the request as it is.
        if (type != nullptr && std::strpbrk(type, "\r\n") == nullptr) r->bodyType = type;
    }
    // A load that no page's end would end is not taken.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr) {
        fail(request, "only a page's loads are served");
        return;
    }
    r->view = watch(view);
    const flashloads::RouteAdmission::Admitted admitted = admission_.admit(r->view);
    if (admitted.decision == flashloads::RouteAdmission::Decision::Refuse) {
        fail(request, "too many loads at once");
        return;
    }
    r->id = admitted.load;
    requests_.emplace(r->id, r);
    if (admitted.decision == flashloads::RouteAdmission::Decision::Run) run(r);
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
