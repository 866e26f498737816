// What keeps a game on show through the night without anyone at the keys.
//
// When the web process dies (a crash, out of memory, killed), the pane loads
// the page it showed again by itself; a process that dies again and again
// (three times in a minute) is left dead, and a page of the program's own
// says what happened and that F5 reloads. When a load fails because the
// network or the game's server cannot be reached, a page of the program's own
// says so and the pane tries again by itself, waiting longer each time (from
// 2 s up to a minute), until the game answers. A load the user cancels or
// leaves for another one is no outage.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "platform/outage_retry.h"

namespace wgs::gtkbackend {

class PageKeeper {
public:
    explicit PageKeeper(WebKitWebView* view);
    ~PageKeeper();
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;

    // The program asked for a page (an address, a reload): what was pending
    // for the page before (a retry, a reload after a crash) is dropped.
    void programNavigated();
    // The address F5 reloads: while a page of the program's own stands in
    // for the game, the game's; "" when the engine's own reload will do.
    const std::string& standingInFor() const { return standingInFor_; }

private:
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onReloadAfterDeath(gpointer self);
    static gboolean onRetry(gpointer self);

    void showOwnPage(const std::string& html, const std::string& forUri);
    void stopTimers();

    WebKitWebView* view_;
    std::deque<gint64> deaths_;  // when the web process died, within the last minute
    std::string reloadUri_;      // the page to load again after a death
    OutageRetry retry_;          // the page to try again after an outage
    std::string standingInFor_;
    bool ownPageLoading_ = false;
    guint reloadTimer_ = 0;
    guint retryTimer_ = 0;
};

}  // namespace wgs::gtkbackend
