// The fetch behind one load of the route of movies' loads from other hosts
// (movie_loads.h holds the rules it keeps): the movie named confirmed, the
// target's name resolved once and judged by the page's reach, another
// origin's crossdomain.xml asked, the target fetched, redirects followed as
// loads of their own. Every exchange of it ends when its cancellable is
// cancelled, and every body it holds is counted (route_body.h).
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <string>

#include "platform/flash/loads.h"
#include "platform/gtk/flash/route_body.h"

namespace wgs::flash {

struct RouteFetch {
    // What the route learnt, for the run; outlives the fetch.
    flashloads::LoadMemory* memory = nullptr;
    // Ends every exchange of the fetch; the fetch holds a reference.
    GCancellable* cancellable = nullptr;
    // How long an exchange may wait for the server.
    guint idleSeconds = 30;
    // Both owned by the fetch from here on.
    GUri* movie = nullptr;
    GUri* target = nullptr;
    std::string pageHost;
    std::string method = "GET";
    RouteBodyPtr body;  // a POST's, or none
    std::string bodyType;
    // One of the two is called, once; a fetch its cancellable ended is refused.
    std::function<void(const std::string& why)> refused;
    std::function<void(guint status, SoupMessageHeaders* headers, RouteBodyPtr body)> answered;
};

void fetchThroughRoute(RouteFetch fetch);

// An http or https address without user name or password; null otherwise.
GUri* parseWebAddress(const std::string& text);

}  // namespace wgs::flash
