// What a movie loads from a host other than its page's, in the WebView2 pane:
// the same route as the Linux program's (gtk/flash/movie_loads.h holds its
// reasoning, which holds here word for word), under a host of the program's
// own below the reserved .example name instead of a scheme:
//   https://load.webgame-shell.example/<the movie's address, escaped>/<the address to load>
// The frame script's rewrite rule sends the emulator's loads of other
// origins there; every view answers them itself through the runtime's
// WebResourceRequested event, so none of them reaches the network under
// that host's name.
//
// The handler reads the request on the thread of the view (the runtime's
// objects are used there only), takes the event's deferral and runs the load on
// a thread of its own (win32_movie_loads.h, fetching with WinHTTP); the answer is made and
// handed to the runtime back on the view's thread, from a posted message, or
// a timer where the message was lost. The route keeps the bounds both
// programs share (platform/flash/load_bounds.h): at most 16 loads at work,
// each on a thread of its own, and 12 of them for one view; 64 loads waiting
// for a place, 48 for one view, in the order they came; beyond, a load is
// refused at once. The bodies held at once are counted against 128 MB
// (win32_web_fetch.h). A load's whole time, its policy file, the check of its
// movie and its hops included, is 10 minutes, and it waits at most 30 s for
// the server's next bytes. When a view's page goes (the view navigates to
// another page, or the view itself goes), its waiting loads are answered at
// once, and its running loads stop at their next bytes, or when they have
// waited 30 s: WinHTTP cancels only asynchronous requests, and these wait in
// synchronous calls. They keep their places until then.
//
// As on Linux: only requests carrying an Origin (the emulator's fetches;
// never a navigation) are served, and the page's reach comes from that
// Origin; GET and POST only, the body at most flashloads::kMaxPostBytes;
// answers at most flashloads::kMaxLoadBytes; redirects followed by the
// route, at most flashloads::kMaxRedirects, each a load of its own; another
// origin's data only under its crossdomain.xml, otherwise a movie, an image,
// a sound or a video only; the movie named must be one the route fetched and
// found to be a movie. Answers are never kept by the engine, never shown as
// a document, and readable by the page as a public fetch would have been; a
// refusal is an answer without CORS headers, which the page's fetch cannot
// read (it fails as a network error does). A CORS preflight of the route is
// answered yes: the load it precedes meets the rules itself.
#pragma once

#include <windows.h>

#include <string>

#include "platform/flash/load_bounds.h"
#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

// The host the route is served under.
extern const wchar_t kLoadHost[];

// The route's prefix, for the frame script's rewrite rule.
std::string loadRoutePrefix();

// Serves the route to `view`'s pages: its filter (for every frame, other
// origins' included, where the runtime has ICoreWebView2_22; otherwise for
// the page and frames of its origin) and a handler the view holds (and lets
// go of with itself); loads still pending then are answered all the same,
// and the runtime drops the answers. False where the runtime cannot (no
// ICoreWebView2_3, which gives the environment answers are made in, or a
// refused filter): the frame script then leaves the loads to the engine's
// own rules.
bool serveLoads(webview2::ICoreWebView2* view);

// Takes back the filter serveLoads added to `view`, the way it was added
// (with source kinds where the runtime has them), when the view ends, and
// ends its page's loads.
void stopServingLoads(webview2::ICoreWebView2* view);

// The page of `view` goes (another page is coming): its loads end.
void endPageLoads(webview2::ICoreWebView2* view);

// The bounds the route keeps. The program keeps the figures it starts with; a
// test may shorten the times before the first load.
void useRouteLimits(const flashloads::RouteLimits& limits);

}  // namespace wgs::win32
