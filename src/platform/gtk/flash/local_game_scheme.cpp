#include "platform/gtk/flash/local_game_scheme.h"

#include <memory>

#include "platform/gtk/flash/scheme_response.h"

namespace wgs::flash {

namespace {

constexpr const char* kContextKey = "wgs-local-game-scheme";

// Where the engine keeps the context's local storage: the folder its data
// manager was given, else the engine's default, the program's folder in the
// user's data folder.
std::string dataFolder(WebKitWebContext* context) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    const gchar* given =
        data != nullptr ? webkit_website_data_manager_get_base_data_directory(data) : nullptr;
    if (given != nullptr) return given;
    const gchar* program = g_get_prgname();
    gchar* folder =
        g_build_filename(g_get_user_data_dir(), program != nullptr ? program : "webgame-shell", nullptr);
    std::string s = folder;
    g_free(folder);
    return s;
}

}  // namespace

LocalGameScheme* LocalGameScheme::enable(WebKitWebContext* context) {
    if (auto* existing = static_cast<LocalGameScheme*>(g_object_get_data(G_OBJECT(context), kContextKey))) {
        return existing;
    }
    // The key is read (or made) only when a first local game is opened.
    LocalGameScheme* self =
        new LocalGameScheme([folder = dataFolder(context)] { return localGameKey(folder); });
    g_object_set_data_full(G_OBJECT(context), kContextKey, self,
                           [](gpointer data) { delete static_cast<LocalGameScheme*>(data); });
    webkit_web_context_register_uri_scheme(context, kLocalGameScheme, onRequest, self, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that a game may use what browsers give secure pages only;
    // CORS-enabled, so that it may fetch() its own files.
    webkit_security_manager_register_uri_scheme_as_secure(security, kLocalGameScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalGameScheme);
    // Display-isolated: only a document of this scheme may load its addresses
    // at all, so that a frame of another site inside a game, which can learn
    // the game's address, runs no script of it, shows no image, style, medium
    // or page of it and fetches nothing from it. The engine asks this before
    // a request is made, for every kind of load.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kLocalGameScheme);
    return self;
}

namespace {

// Only for the view that shows this very folder: the token of a game is no
// key to its files for anyone else.
bool servedTo(const std::string& uri, const gchar* shown) {
    return shown != nullptr && LocalGameFolders::tokenOf(shown) == LocalGameFolders::tokenOf(uri);
}

}  // namespace

std::string LocalGameScheme::fileFor(const std::string& address, const std::string& shownAddress) const {
    if (!servedTo(address, shownAddress.c_str())) return std::string();
    const LocalGameResource resource = folders_.resolve(address);
    return resource.kind == LocalGameResource::Kind::File ? resource.path : std::string();
}

void LocalGameScheme::onRequest(WebKitURISchemeRequest* request, gpointer data) {
    const LocalGameScheme* self = static_cast<const LocalGameScheme*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!servedTo(uri, view != nullptr ? webkit_web_view_get_uri(view) : nullptr)) {
        respondNotFound(request);
        return;
    }
    const LocalGameResource resource = self->folders_.resolve(uri);
    switch (resource.kind) {
        case LocalGameResource::Kind::Missing:
            respondNotFound(request);
            return;
        case LocalGameResource::Kind::File:
            respondWithFile(request, resource.path, resource.contentType, resource.origin);
            return;
        case LocalGameResource::Kind::SwfPage:
            respondWithPage(request, resource.html, resource.contentType, resource.origin);
            return;
    }
}

}  // namespace wgs::flash
