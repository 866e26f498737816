// What a movie loads from a host other than its page's (its own file, text,
// XML, variables, images, further movies, sounds), fetched by the program
// where the emulator in the page cannot: the emulator downloads with fetch(),
// a CORS request, and servers of Flash's time send no CORS headers, so the
// engine would refuse every such answer.
//
// The route: the frame script gives the emulator a URL rewrite rule that
// sends every http and https address of another origin to this scheme,
//   flash-load://load/<the movie's address, escaped>/<the address to load>
// and the program fetches it itself, with Flash Player's own rule for data of
// another host: where the address's origin is not the movie's, that origin's
// /crossdomain.xml must grant the movie's domain (platform/flash/policy.h);
// without it, only what Flash Player showed or played without one is served
// (a movie, an image, a sound, a video), never text, XML or variables.
//
// Any script of the page can read the frame's configuration, find this route
// and call it, with any movie address it likes: nothing in the frame is a
// secret from the page. So the route itself must give a page nothing that a
// server on the internet could not fetch for itself, and it does so by what it
// sends and where it goes, not by who asks:
//  - no credential of the user: a session of its own per load, without
//    cookies, stored logins, client certificates or the engine's cache;
//    addresses with a user name or password are refused;
//  - no address of the user's machine or network unless the page itself came
//    from there (platform/flash/reach.h); the name is resolved once and the
//    connection goes to the address that was checked;
//  - a redirect is followed as a load of its own, at most five: each address
//    is resolved, checked for reach and granted by its origin's policy;
//  - GET and POST only, as Flash sent them, with the request's Content-Type
//    and body and no other header of the page's;
//  - answers up to kMaxLoadBytes.
// And it holds a bounded share of the program whatever a page does
// (platform/flash/load_bounds.h has the figures): at most 16 loads at work at
// once, 12 for one view, the next 64 (48 for one view) waiting in the order
// they came and any further one refused at once; the bytes of bodies it holds
// counted against 128 MB as they arrive, inflated where the server
// compressed them (route_body.h); 30 s at most without a byte and 10 minutes
// for a whole load, every hop, policy file and check of its movie included;
// and every load of a page ended when the page goes, for another document in
// its view or with the view itself: the engine does not tell a scheme's
// handler that a request was given up, so the route watches the view. Each
// request is answered once, a load that is ended with an error, before its
// view is gone.
// The crossdomain.xml check is then Flash Player's behaviour for the movie,
// not the page's protection: a page could claim any movie address, and gets
// at most what a public fetch would have given it.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/flash/load_bounds.h"
#include "platform/flash/loads.h"
#include "platform/flash/policy.h"

namespace wgs::flash {

inline constexpr const char* kLoadScheme = "flash-load";
// The prefix of the route's addresses, the movie's address following.
inline constexpr const char* kLoadPrefix = "flash-load://load/";
inline constexpr gsize kMaxLoadBytes = flashloads::kMaxLoadBytes;
inline constexpr gsize kMaxPostBytes = flashloads::kMaxPostBytes;

class MovieLoads {
public:
    // Registers the scheme on the context; the context owns the object.
    static MovieLoads* enable(WebKitWebContext* context);

    MovieLoads(const MovieLoads&) = delete;
    MovieLoads& operator=(const MovieLoads&) = delete;
    ~MovieLoads();

    // The bounds the route keeps. The program keeps the figures it starts
    // with; a test may shorten the times before the first load.
    void setLimits(const flashloads::RouteLimits& limits);

    // One request of a page, from its admission to its one answer.
    struct Request;
    using RequestPtr = std::shared_ptr<Request>;

    // What the loads learnt, for the run, bounded (platform/flash/loads.h).
    flashloads::LoadMemory memory_;

private:
    using ViewId = flashloads::RouteAdmission::ViewId;
    using LoadId = flashloads::RouteAdmission::LoadId;
    struct Watch {
        WebKitWebView* view;
        gulong committed;
        gulong destroyed;
    };

    MovieLoads() = default;
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
    void receive(WebKitURISchemeRequest* request);
    ViewId watch(WebKitWebView* view);
    void run(const RequestPtr& request);
    // Answers the request, once (`answer` does), and lets its place go to
    // the next waiting load.
    void end(const RequestPtr& request, const std::function<void(WebKitURISchemeRequest*)>& answer);
    void endWithError(const RequestPtr& request, const std::string& why);
    // Every load of the view's page ends: another document came, or the view goes.
    void pageGone(ViewId view, bool viewGone);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void onViewDestroyed(WebKitWebView* view, gpointer self);
    static gboolean onDeadline(gpointer data);

    flashloads::RouteLimits limits_;
    flashloads::RouteAdmission admission_;
    std::map<LoadId, RequestPtr> requests_;
    std::map<ViewId, Watch> views_;
    ViewId lastView_ = 0;
};

}  // namespace wgs::flash
