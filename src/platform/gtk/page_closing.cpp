#include "platform/gtk/page_closing.h"

#include <algorithm>
#include <vector>

namespace wgs::gtkbackend {
namespace {

// The data of this file's signal handlers, that tells them from others.
char g_mark;

// The views being unloaded, each with a reference of its own.
std::vector<WebKitWebView*>& unloading() {
    static std::vector<WebKitWebView*> views;
    return views;
}

void destroyNow(WebKitWebView* view) {
    auto& views = unloading();
    auto found = std::find(views.begin(), views.end(), view);
    if (found == views.end()) return;
    views.erase(found);
    g_signal_handlers_disconnect_by_data(view, &g_mark);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
}

constexpr const char* kEmptyPage = "about:blank";

bool showsEmptyPage(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && g_strcmp0(uri, kEmptyPage) == 0;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The empty page committed: the game's page has had its pagehide and
    // unload, and what they stored is on its way to the engine's storage.
    // (A load of the game's own that ends meanwhile is not the sign: the
    // empty page's load cancels it before it could commit.)
    if (event == WEBKIT_LOAD_COMMITTED && showsEmptyPage(view)) destroyNow(view);
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError*, gpointer) {
    // The game's own load, cancelled by the empty page's, is not the end.
    if (g_strcmp0(failingUri, kEmptyPage) == 0) destroyNow(view);
    return TRUE;
}

void onProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    destroyNow(view);
}

// Leaving asks the page's beforeunload first: nobody is there to answer, and
// the pane goes anyway. Any other dialog of a page that goes is dismissed.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    }
    return TRUE;
}

}  // namespace

void unloadAndDestroy(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    unloading().push_back(view);
    // A view that shows nothing, or whose page's process is gone, has nothing to unload.
    if (webkit_web_view_get_uri(view) == nullptr || !webkit_web_view_get_is_web_process_responsive(view)) {
        destroyNow(view);
        return;
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &g_mark);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), &g_mark);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onProcessGone), &g_mark);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), &g_mark);
    webkit_web_view_load_uri(view, kEmptyPage);
}

void finishUnloading(int budgetMs) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(budgetMs) * 1000;
    // Wakes the loop at least every 50 ms to look at the clock.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    while (!unloading().empty() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    while (!unloading().empty()) destroyNow(unloading().front());
}

}  // namespace wgs::gtkbackend
