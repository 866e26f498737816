// The loads of the route of movies' loads from other hosts on Windows
// (webview2_loads.h), run to their end on a thread of their own: the movie
// named confirmed, another origin's crossdomain.xml asked, the target
// fetched (win32_web_fetch.h), redirects followed as loads of their own,
// all within the load's time and only while its page stays.
// What the route learns (policies, movies) is shared by every thread and
// bounded (platform/flash/loads.h).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/flash/reach.h"
#include "platform/win32/win32_web_fetch.h"

namespace wgs::win32 {

// One load of the route, as the worker thread sees it.
struct MovieLoad {
    WebAddress movie;
    WebAddress target;
    flashreach::Reach page = flashreach::Reach::Public;
    std::string method = "GET";
    bool hasBody = false;
    std::string_view body;  // not owned: held by the caller until the load ends
    std::string bodyType;
    bool mustBeMovie = false;
    bool firstBytesOnly = false;
    int hops = 0;
    // The time of the whole load, its check, policy and hops included.
    const LoadClock* clock = nullptr;
};

struct LoadOutcome {
    bool served = false;
    std::string why;
    DWORD status = 0;
    std::string contentType;
    std::string body;
    HeldBytes held;  // the body's share of the bytes the route may hold
};

// A refusal, and why.
LoadOutcome refusedLoad(const std::string& why);

// Runs `load` on the calling thread; it touches no object of the runtime.
LoadOutcome runMovieLoad(const MovieLoad& load);

}  // namespace wgs::win32
