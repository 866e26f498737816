// A window a page opened (window.open from a click, target=_blank, a form
// with a target): a window of the program, never of another browser, so that
// login and payment popups keep their opener and the session's cookies.
//
// It takes its caption from its page's title, can be moved, resized and
// closed, has no menu and saves no geometry; it closes when its page closes
// it, and with the pane that opened it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/gtk/gtk_browser.h"

namespace wgs::gtkbackend {

class PopupWindow {
public:
    // A hidden window with a new pane for `options` (options.related set);
    // shown when the engine says its page is ready. `closed` is called once
    // when it has been closed; the opener then lets it go.
    PopupWindow(const GtkBrowser::Options& options, GtkWindow* opener, std::function<void()> closed);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    GtkBrowser& browser() { return *browser_; }
    // Closed by the user or by its page: its opener drops it soon after.
    bool closed() const { return closed_; }

private:
    static void onReadyToShow(WebKitWebView* view, gpointer self);
    static void onTitle(WebKitWebView* view, GParamSpec*, gpointer self);
    static void onClose(WebKitWebView* view, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    void close();

    GtkWidget* window_ = nullptr;
    std::unique_ptr<GtkBrowser> browser_;
    std::function<void()> whenClosed_;
    bool closed_ = false;
};

}  // namespace wgs::gtkbackend
