// The loop: every GDK event passes the filter that keeps input away from
// disabled windows; posted callbacks run from a GSource of their own; timers
// are GLib timeouts.
#include <utility>

#include "platform/gtk/gtk_internal.h"

namespace wgs {

namespace gtkbackend {

namespace {

constexpr const char* kWindowKey = "wgs-window";

void passEvent(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

// A disabled window takes no input and cannot be closed; a click on it brings
// forward the window that holds it.
void filterEvent(GdkEvent* event, gpointer) {
    Backend* b = instance();
    if (b != nullptr && event->any.window != nullptr) {
        switch (event->type) {
            case GDK_MOTION_NOTIFY:
            case GDK_BUTTON_PRESS:
            case GDK_2BUTTON_PRESS:
            case GDK_3BUTTON_PRESS:
            case GDK_KEY_PRESS:
            case GDK_SCROLL:
            case GDK_TOUCH_BEGIN:
            case GDK_TOUCH_UPDATE:
            case GDK_DELETE: {
                GdkWindow* top = gdk_window_get_toplevel(event->any.window);
                const Handle h = fromData(g_object_get_data(G_OBJECT(top), kWindowKey));
                Window* w = h != 0 ? b->window(h) : nullptr;
                if (w != nullptr && !w->enabled) {
                    if (event->type == GDK_BUTTON_PRESS) {
                        if (Window* other = lastShownEnabled(*b, w))
                            gtk_window_present(GTK_WINDOW(other->widget));
                    }
                    return;
                }
                break;
            }
            default:
                break;
        }
    }
    gtk_main_do_event(event);
}

gboolean postPrepare(GSource*, gint* timeout) {
    *timeout = -1;
    Backend* b = instance();
    return b != nullptr && !b->posted.empty();
}

gboolean postCheck(GSource*) {
    Backend* b = instance();
    return b != nullptr && !b->posted.empty();
}

gboolean postDispatch(GSource*, GSourceFunc, gpointer) {
    Backend* b = instance();
    if (b == nullptr || b->posted.empty()) return G_SOURCE_CONTINUE;
    std::function<void()> callback = std::move(b->posted.front());
    b->posted.pop_front();
    if (callback) callback();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_postFuncs = {postPrepare, postCheck, postDispatch, nullptr, nullptr, nullptr};

gboolean onTimer(gpointer data) {
    const Handle h = fromData(data);
    Backend* b = instance();
    if (b == nullptr || b->timers.count(h) == 0) return G_SOURCE_REMOVE;
    if (b->sink != nullptr) b->sink->onTimer(h);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void installLoop(Backend& b) {
    b.postSource = g_source_new(&g_postFuncs, sizeof(GSource));
    g_source_set_priority(b.postSource, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(b.postSource, TRUE);
    g_source_attach(b.postSource, nullptr);
    gdk_event_handler_set(filterEvent, nullptr, nullptr);
}

void removeLoop(Backend& b) {
    gdk_event_handler_set(passEvent, nullptr, nullptr);
    if (b.postSource != nullptr) {
        g_source_destroy(b.postSource);
        g_source_unref(b.postSource);
        b.postSource = nullptr;
    }
}

void tagToplevel(Window& w) {
    g_object_set_data(G_OBJECT(gtk_widget_get_window(w.widget)), kWindowKey, toData(w.handle));
}

void forgetTimersOf(Backend& b, Handle window) {
    for (auto it = b.timers.begin(); it != b.timers.end();) {
        if (it->second->window == window) {
            g_source_remove(it->second->source);
            it = b.timers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace gtkbackend

// ---------------------------------------------------------------- the loop

void GtkPlatform::pumpOne() {
    g_main_context_iteration(nullptr, TRUE);
}

void GtkPlatform::pumpPending() {
    // Bounded: a page that animates keeps the engine's sources ready forever.
    const gint64 deadline = g_get_monotonic_time() + 100 * 1000;
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) {
        g_main_context_iteration(nullptr, FALSE);
        if (g_get_monotonic_time() > deadline) break;
    }
}

void GtkPlatform::post(std::function<void()> callback) {
    b_->posted.push_back(std::move(callback));
    g_main_context_wakeup(nullptr);
}

// ---------------------------------------------------------------- timers

Handle GtkPlatform::startTimer(Handle windowHandle, int periodMs) {
    if (periodMs <= 0 || b_->window(windowHandle) == nullptr) return 0;
    auto t = std::make_unique<gtkbackend::Timer>();
    t->handle = b_->newHandle();
    t->window = windowHandle;
    // The first tick one period from now; a late tick is not made up for.
    t->source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(periodMs), gtkbackend::onTimer,
                                   gtkbackend::toData(t->handle), nullptr);
    // A handler that runs a nested loop still gets its next ticks, as on Windows.
    if (GSource* source = g_main_context_find_source_by_id(nullptr, t->source)) {
        g_source_set_can_recurse(source, TRUE);
    }
    const Handle h = t->handle;
    b_->timers[h] = std::move(t);
    return h;
}

void GtkPlatform::stopTimer(Handle handle) {
    auto it = b_->timers.find(handle);
    if (it == b_->timers.end()) return;
    g_source_remove(it->second->source);
    b_->timers.erase(it);
}

}  // namespace wgs
