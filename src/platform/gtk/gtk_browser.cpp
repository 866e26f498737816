#include "platform/gtk/gtk_browser.h"

#include <algorithm>
#include <cstring>

#include "platform/gtk/flash/flash_emulation.h"
#include "platform/gtk/flash/local_game_scheme.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_popups.h"
#include "platform/gtk/gtk_recovery.h"
#include "platform/gtk/page_closing.h"
#include "platform/gtk/page_policy.h"

namespace wgs::gtkbackend {

namespace {

// A filter that keeps an offline pane off the network: every request for a
// network scheme is blocked before it leaves the engine.
constexpr const char* kOfflineRules =
    "[{\"trigger\":{\"url-filter\":\"^https?:\"},\"action\":{\"type\":\"block\"}},"
    "{\"trigger\":{\"url-filter\":\"^wss?:\"},\"action\":{\"type\":\"block\"}},"
    "{\"trigger\":{\"url-filter\":\"^ftp:\"},\"action\":{\"type\":\"block\"}}]";
constexpr const char* kOfflineFilterId = "webgame-shell-offline";

// What a page may see of the text size levels 0..4 (2 is the page's own size).
double textZoom(int level) {
    static const double kLevels[5] = {0.75, 0.875, 1.0, 1.25, 1.5};
    return level >= 0 && level <= 4 ? kLevels[level] : 1.0;
}

std::string requestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

}  // namespace

GtkBrowser::GtkBrowser(const Options& options)
    : settings_(options.settings),
      flash_(options.flash),
      localGames_(options.localGames),
      context_(options.context),
      accelerated_(options.acceleratedCompositing),
      fullscreenRequested_(options.fullscreenRequested) {
    WebKitSettings* webSettings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(
        webSettings, options.acceleratedCompositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                    : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_zoom_text_only(webSettings, TRUE);
    webkit_settings_set_enable_page_cache(webSettings, FALSE);
    // A content manager of its own: the Flash fallback changes this view's scripts only.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (options.related != nullptr) {
        // A window the page opened: the same web process and session as its
        // opener, so that the opener's cookies and window.opener hold.
        view_ =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", options.related, "settings",
                                         webSettings, "user-content-manager", content, nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", webSettings, "web-context",
                                             options.context, "user-content-manager", content, nullptr));
    }
    g_object_unref(content);
    g_object_unref(webSettings);
    // Ours until the destructor, whatever container holds it meanwhile.
    g_object_ref_sink(view_);
    if (flash_ != nullptr) flash_->enableOnView(view_);
    setZoom(100);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
    if (fullscreenRequested_) {
        g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(onEnterFullscreen), this);
        g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(onLeaveFullscreen), this);
    }

    // A crash or an outage is not the end of the game: the page comes back.
    keeper_ = std::make_unique<PageKeeper>(view_);

    // WebKitGTK has no cache-only mode: offline keeps the pane off the network
    // altogether with a content rule that blocks network schemes.
    if (settings_.offline) startOfflineFilter();
}

GtkBrowser::~GtkBrowser() {
    if (closeSource_ != 0) g_source_remove(closeSource_);
    popups_.clear();
    keeper_.reset();
    if (filterCancel_ != nullptr) {
        g_cancellable_cancel(filterCancel_);
        g_object_unref(filterCancel_);
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    // The page is unloaded first, so that it can write what it keeps.
    unloadAndDestroy(view_);
}

void GtkBrowser::startOfflineFilter() {
    filter_ = Filter::Compiling;
    filterCancel_ = g_cancellable_new();
    gchar* dir = g_build_filename(g_get_user_cache_dir(), "webgame-shell", "content-filters", nullptr);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
    g_free(dir);
    GBytes* rules = g_bytes_new_static(kOfflineRules, std::strlen(kOfflineRules));
    webkit_user_content_filter_store_save(store, kOfflineFilterId, rules, filterCancel_, onOfflineFilterReady,
                                          this);
    g_bytes_unref(rules);
    g_object_unref(store);  // the pending save keeps its own reference
}

void GtkBrowser::onOfflineFilterReady(GObject* store, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);  // the pane is gone; `data` with it
        return;
    }
    GtkBrowser* self = static_cast<GtkBrowser*>(data);
    if (filter == nullptr) {
        // Without its filter an offline pane would be online: it loads nothing.
        self->filter_ = Filter::Failed;
        reportError("the offline pane's content filter failed; the pane loads nothing", error);
        return;
    }
    if (error != nullptr) g_error_free(error);
    self->filter_ = Filter::Ready;
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(self->view_), filter);
    webkit_user_content_filter_unref(filter);
    if (self->hasPendingAddress_) {
        self->hasPendingAddress_ = false;
        self->load(self->pendingAddress_);
        self->pendingAddress_.clear();
    }
}

void GtkBrowser::navigate(const std::string& address) {
    keeper_->programNavigated();
    // Local games are served from their folder, never through file://.
    const std::string engineAddress = localGames_ != nullptr ? localGames_->addressToLoad(address) : address;
    if (filter_ == Filter::Compiling || filter_ == Filter::Failed) {
        // An offline pane loads nothing before its filter is in place.
        pendingAddress_ = engineAddress;
        hasPendingAddress_ = true;
        return;
    }
    load(engineAddress);
}

void GtkBrowser::load(const std::string& engineAddress) {
    // Passed on as it is, the empty address included.
    webkit_web_view_load_uri(view_, engineAddress.c_str());
}

std::string GtkBrowser::location() const {
    std::string engine;
    if (hasPendingAddress_) {
        engine = pendingAddress_;
    } else if (const gchar* uri = webkit_web_view_get_uri(view_)) {
        engine = uri;
    }
    return localGames_ != nullptr ? localGames_->addressToReport(engine) : engine;
}

void GtkBrowser::reload() {
    if (filter_ == Filter::Compiling || filter_ == Filter::Failed) return;
    // A page of the program's own stands for the game: F5 loads the game.
    const std::string game = keeper_->standingInFor();
    keeper_->programNavigated();
    if (!game.empty()) {
        load(game);
    } else {
        webkit_web_view_reload(view_);
    }
}

void GtkBrowser::setZoom(int percent) {
    zoomPercent_ = percent;
    // At the page's own size the text size level alone applies, to the text
    // only; any other zoom scales the whole page (canvas and plugins too),
    // the text size level on top of it.
    WebKitSettings* webSettings = webkit_web_view_get_settings(view_);
    webkit_settings_set_zoom_text_only(webSettings, percent == 100 ? TRUE : FALSE);
    webkit_web_view_set_zoom_level(view_, textZoom(settings_.textSize) * percent / 100.0);
}

void GtkBrowser::setMuted(bool muted) {
    webkit_web_view_set_is_muted(view_, muted ? TRUE : FALSE);
}

bool GtkBrowser::muted() const {
    return webkit_web_view_get_is_muted(view_) != FALSE;
}

void GtkBrowser::leaveElementFullscreen() {
    // The engine has no call for it; the page's own API ends the element's
    // fullscreen, and the engine then reports that it left.
    static const char kLeave[] = "if (document.fullscreenElement) document.exitFullscreen();";
    webkit_web_view_evaluate_javascript(view_, kLeave, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkBrowser::onEnterFullscreen(WebKitWebView*, gpointer data) {
    static_cast<GtkBrowser*>(data)->fullscreenRequested_(true);
    return FALSE;  // the engine goes on: the element fills the pane
}

gboolean GtkBrowser::onLeaveFullscreen(WebKitWebView*, gpointer data) {
    static_cast<GtkBrowser*>(data)->fullscreenRequested_(false);
    return FALSE;
}

// ---- the page's requests

gboolean GtkBrowser::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // a download asks the user
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = requestUri(action);
    // Nothing a page does reaches the system's handlers: other schemes stay
    // unopened, in the page and in new windows alike.
    const bool allowed =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? mayOpenWindowFor(uri) : mayNavigateTo(uri);
    if (allowed) return FALSE;  // the engine goes on: a new window comes through "create"
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* GtkBrowser::onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    GtkBrowser* self = static_cast<GtkBrowser*>(data);
    if (!mayOpenWindowFor(requestUri(action))) return nullptr;
    Options options;
    options.settings = self->settings_;
    options.context = self->context_;
    options.acceleratedCompositing = self->accelerated_;
    options.flash = self->flash_;
    options.localGames = self->localGames_;
    options.related = view;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* opener = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    auto popup = std::make_unique<PopupWindow>(options, opener, [self] {
        if (self->closeSource_ == 0) self->closeSource_ = g_idle_add(closeClosedPopups, self);
    });
    GtkWidget* widget = popup->browser().widget();
    // A game's own window plays its Flash as the game does.
    flash::useFullRenderer(popup->browser().view(), flash::usesFullRenderer(view));
    self->popups_.push_back(std::move(popup));
    return widget;
}

gboolean GtkBrowser::closeClosedPopups(gpointer data) {
    GtkBrowser* self = static_cast<GtkBrowser*>(data);
    self->closeSource_ = 0;
    // Apart from the signal that closed them, so that no popup goes while
    // its own handlers run.
    auto& popups = self->popups_;
    popups.erase(std::remove_if(popups.begin(), popups.end(),
                                [](const std::unique_ptr<PopupWindow>& p) { return p->closed(); }),
                 popups.end());
    return G_SOURCE_REMOVE;
}

gboolean GtkBrowser::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const GtkBrowser* self = static_cast<const GtkBrowser*>(data);
    if (!self->settings_.silent) return FALSE;
    // Silent: the page gets the answer of a dialog the user cancelled,
    // except that leaving the page goes ahead (the user asked for it).
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        default:  // an alert needs no answer; an unanswered prompt gives null
            break;
    }
    return TRUE;
}

gboolean GtkBrowser::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    if (!static_cast<const GtkBrowser*>(data)->settings_.silent) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GtkBrowser::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    if (!static_cast<const GtkBrowser*>(data)->settings_.silent) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean GtkBrowser::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    return static_cast<const GtkBrowser*>(data)->settings_.silent ? TRUE : FALSE;
}

}  // namespace wgs::gtkbackend
