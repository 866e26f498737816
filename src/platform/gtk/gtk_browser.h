// The browser pane: one WebKit web view with its settings and the policies
// the pane applies to its pages. It owns the view, its signal handlers and,
// for an offline pane, the content filter that keeps it off the network.
//
// Addresses here are UTF-8 as the engine takes them; the program's GBK texts
// are converted by the caller.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wgs {

namespace flash {
class FlashEmulation;
class LocalGameScheme;
}  // namespace flash

namespace gtkbackend {

class PageKeeper;
class PopupWindow;

class GtkBrowser {
public:
    struct Options {
        BrowserSettings settings;
        WebKitWebContext* context = nullptr;
        bool acceleratedCompositing = false;
        flash::FlashEmulation* flash = nullptr;  // null: no Flash emulation
        flash::LocalGameScheme* localGames = nullptr;
        // A window a page opened: its view shares the opener's session and
        // keeps window.opener.
        WebKitWebView* related = nullptr;
        // The page asked for its fullscreen (true) or to leave it; the window
        // around the pane follows. Empty: the engine's own handling.
        std::function<void(bool)> fullscreenRequested;
    };

    explicit GtkBrowser(const Options& options);
    // Takes the view with it: disconnected first, then unloaded and destroyed
    // (page_closing.h).
    ~GtkBrowser();
    GtkBrowser(const GtkBrowser&) = delete;
    GtkBrowser& operator=(const GtkBrowser&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebKitWebView* view() const { return view_; }

    // Loads the address exactly as given, the empty address included.
    void navigate(const std::string& address);
    // What the engine shows now (a local game in its file:// form).
    std::string location() const;
    void reload();

    // The whole page at `percent` of its size, the text size level on top.
    void setZoom(int percent);
    int zoom() const { return zoomPercent_; }
    void setMuted(bool muted);
    bool muted() const;
    // Kept off the network by the program's content filter.
    bool offline() const { return settings_.offline; }
    // Ends the page's own fullscreen element, if it has one.
    void leaveElementFullscreen();

    // The windows its pages opened (and theirs), closed with it.
    std::size_t popupCount() const { return popups_.size(); }

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self);
    static void onOfflineFilterReady(GObject* store, GAsyncResult* result, gpointer self);
    static gboolean onEnterFullscreen(WebKitWebView*, gpointer self);
    static gboolean onLeaveFullscreen(WebKitWebView*, gpointer self);
    static gboolean closeClosedPopups(gpointer self);

    void startOfflineFilter();
    void load(const std::string& engineAddress);

    WebKitWebView* view_ = nullptr;
    BrowserSettings settings_;
    flash::FlashEmulation* flash_ = nullptr;
    flash::LocalGameScheme* localGames_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    bool accelerated_ = false;
    std::function<void(bool)> fullscreenRequested_;
    int zoomPercent_ = 100;
    std::unique_ptr<PageKeeper> keeper_;
    std::vector<std::unique_ptr<PopupWindow>> popups_;
    guint closeSource_ = 0;  // an idle source that drops the popups that closed

    // Offline: nothing loads until the filter is in place; a load asked for
    // before then waits here. A filter that fails keeps the pane empty.
    enum class Filter { None, Compiling, Ready, Failed };
    Filter filter_ = Filter::None;
    GCancellable* filterCancel_ = nullptr;
    std::string pendingAddress_;
    bool hasPendingAddress_ = false;
};

}  // namespace gtkbackend
}  // namespace wgs
