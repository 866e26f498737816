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
// /crossdomain.xml must grant the movie's domain (platform/flash_policy.h);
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
//    from there (platform/flash_reach.h); the name is resolved once and the
//    connection goes to the address that was checked;
//  - a redirect is followed as a load of its own, at most five: each address
//    is resolved, checked for reach and granted by its origin's policy;
//  - GET and POST only, as Flash sent them, with the request's Content-Type
//    and body and no other header of the page's;
//  - answers up to kMaxLoadBytes.
// The crossdomain.xml check is then Flash Player's behaviour for the movie,
// not the page's protection: a page could claim any movie address, and gets
// at most what a public fetch would have given it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/flash_loads.h"
#include "platform/flash_policy.h"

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

    struct Load;

    // What the loads learnt, for the run, bounded (platform/flash_loads.h).
    flashloads::LoadMemory memory_;

private:
    MovieLoads() = default;
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);
};

}  // namespace wgs::flash
