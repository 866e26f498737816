#include "platform/gtk/gtk_popups.h"

#include <utility>

namespace wgs::gtkbackend {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

}  // namespace

PopupWindow::PopupWindow(const GtkBrowser::Options& options, GtkWindow* opener, std::function<void()> closed)
    : whenClosed_(std::move(closed)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    GtkWindow* gw = GTK_WINDOW(window_);
    if (opener != nullptr) gtk_window_set_transient_for(gw, opener);
    gtk_window_set_default_size(gw, kDefaultWidth, kDefaultHeight);
    browser_ = std::make_unique<GtkBrowser>(options);
    gtk_container_add(GTK_CONTAINER(window_), browser_->widget());
    gtk_widget_show(browser_->widget());
    WebKitWebView* view = browser_->view();
    g_signal_connect(view, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), this);
    g_signal_connect(view, "close", G_CALLBACK(onClose), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
}

PopupWindow::~PopupWindow() {
    g_signal_handlers_disconnect_by_data(browser_->view(), this);
    g_signal_handlers_disconnect_by_data(window_, this);
    // The pane first (it takes its own popups with it), then the window.
    gtk_container_remove(GTK_CONTAINER(window_), browser_->widget());
    browser_.reset();
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void PopupWindow::close() {
    if (closed_) return;
    closed_ = true;
    gtk_widget_hide(window_);
    if (whenClosed_) whenClosed_();
}

void PopupWindow::onReadyToShow(WebKitWebView* view, gpointer data) {
    PopupWindow* self = static_cast<PopupWindow*>(data);
    if (self->closed_) return;
    // The size the page asked for (window.open's features), within reason.
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (geometry.width > 0 && geometry.height > 0) {
        gtk_window_resize(GTK_WINDOW(self->window_), geometry.width, geometry.height);
    }
    gtk_widget_show(self->window_);
}

void PopupWindow::onTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    const gchar* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(static_cast<PopupWindow*>(data)->window_), title != nullptr ? title : "");
}

void PopupWindow::onClose(WebKitWebView*, gpointer data) {
    static_cast<PopupWindow*>(data)->close();
}

gboolean PopupWindow::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<PopupWindow*>(data)->close();
    return TRUE;  // destroyed with the object, once its opener lets it go
}

}  // namespace wgs::gtkbackend
