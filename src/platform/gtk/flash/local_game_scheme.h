// The local-game scheme on a web context: games on the user's disk (HTML or a
// plain SWF) are served from their folder through it, never through file://,
// whether the Flash emulator is there or not.
//
// A page of a local game is a page of its own origin like any web page: it
// can load nothing through file:// (the scheme is not a local one), and it
// gets files of its own folder only. A request is answered only for the view
// that shows a page of that same folder, so that neither a web page nor
// another local game reads a game's folder, even knowing its token.
//
// Nor does a frame of another origin inside the game, though its requests
// come from the game's own view and it can learn the game's address (from
// location.ancestorOrigins or document.referrer): the engine tells the scheme
// neither the frame nor its origin. The scheme is registered as display-
// isolated, and the engine then lets only documents of this same scheme load
// its addresses, before any request is made: a frame of a web site, a data:
// or about:blank frame it makes, or a sandboxed frame (whose origin is no
// one's) gets no script, image, style, medium, frame or fetch of a local
// game. The game's own documents and frames, the emulator in them and the
// movies it loads for them are of the game's origin and load as before; a
// frame the game itself sandboxes, or makes of data:, is of no one's origin
// too and gets its files only with allow-same-origin.
// (Tried on the engine of WebKitGTK 2.50: a Cross-Origin-Resource-Policy
// header on the scheme's answers stops images only, and X-Frame-Options and
// a Content-Security-Policy of frame-ancestors stop nothing; the CORS origin
// on every answer already keeps fetch() and XMLHttpRequest of other origins
// out.)
//
// Whether a local game may reach the network: yes. Local HTML5 games load
// fonts and libraries from the web, as they would in a browser; what one
// could send out is what it can read, and that is its own folder's visible
// files and nothing else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/gtk/flash/local_games.h"

namespace wgs::flash {

class LocalGameScheme {
public:
    // The context's scheme: registered on the first call; the context owns it.
    // Its origins are derived under the key kept in the context's data folder
    // (localGameKey), so that each game's origin, and the storage the engine
    // keeps for it there, are the same at every start.
    static LocalGameScheme* enable(WebKitWebContext* context);

    // The address to load for an address the user gave: a local file becomes
    // a local-game address (see local_games.h); any other address is unchanged.
    std::string addressToLoad(const std::string& address) { return folders_.addressFor(address); }
    // The file:// form of a local-game address; any other address unchanged.
    std::string addressToReport(const std::string& engineAddress) const {
        return folders_.fileAddressOf(engineAddress);
    }
    // The file the scheme serves for `address` to a view that shows
    // `shownAddress` (a game's icon, read by the program for its launcher);
    // empty where it would serve that view no file.
    std::string fileFor(const std::string& address, const std::string& shownAddress) const;

    LocalGameScheme(const LocalGameScheme&) = delete;
    LocalGameScheme& operator=(const LocalGameScheme&) = delete;

private:
    explicit LocalGameScheme(std::function<std::string()> keySource) : folders_(std::move(keySource)) {}
    static void onRequest(WebKitURISchemeRequest* request, gpointer self);

    LocalGameFolders folders_;
};

}  // namespace wgs::flash
