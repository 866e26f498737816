// Top-level windows: a GtkWindow holding a vertical box, the menu bar above
// the client area (a container that places its children at exact rectangles
// and asks for no size of its own, so controls never force the window to
// grow).
//
// The program speaks of the outer frame; X and the window manager decide it
// asynchronously. A request is reported to the program at once with the
// requested values; the configure events that follow settle the window, and
// only where they end somewhere else is the new rectangle reported again.
#include <algorithm>

#include "platform/gtk/client_area.h"
#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/x11_frames.h"

namespace wgs {

namespace gtkbackend {

namespace {

constexpr guint kSettleMs = 500;

bool isResizable(const TopLevelStyle& style) {
    return style.border == Border::Resizable || style.border == Border::SmallResizable ||
           style.border == Border::SunkenResizable;
}

Window* windowOf(gpointer data) {
    Backend* b = instance();
    return b != nullptr ? b->window(fromData(data)) : nullptr;
}

void reportRect(Backend& b, Window& w, const Rect& r) {
    const Rect old = w.rect;
    w.rect = r;
    if (b.sink == nullptr || w.dying) return;
    const Handle h = w.handle;
    if (old.left != r.left || old.top != r.top) b.sink->onMoved(h);
    if (b.window(h) == nullptr) return;
    if (old.width != r.width || old.height != r.height) b.sink->onResized(h);
}

gboolean onSettleTimeout(gpointer data);

void settleLater(Window& w) {
    if (w.settleTimer != 0) g_source_remove(w.settleTimer);
    w.settleTimer = g_timeout_add(kSettleMs, onSettleTimeout, toData(w.handle));
}

void applyTarget(Window& w) {
    if (w.style.toolWindow) return;
    const int width = std::max(1, w.target.width - w.frame[0] - w.frame[1]);
    const int height = std::max(1, w.target.height - w.frame[2] - w.frame[3]);
    GtkWindow* gw = GTK_WINDOW(w.widget);
    if (!isResizable(w.style)) {
        // Window managers do not all honour the Motif hints; equal smallest and
        // largest sizes make every one of them keep a fixed frame fixed.
        GdkGeometry geometry;
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        gtk_window_set_geometry_hints(gw, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(gw, width, height);
    // With the default north-west gravity this places the frame's corner.
    gtk_window_move(gw, w.target.left, w.target.top);
    if (w.mapped) {
        w.awaiting = true;
        settleLater(w);
    }
}

Size minimumOuterSize(Window& w) {
    GtkRequisition minimum{0, 0};
    gtk_widget_get_preferred_size(w.widget, &minimum, nullptr);
    return Size{std::max(1, minimum.width) + w.frame[0] + w.frame[1],
                std::max(1, minimum.height) + w.frame[2] + w.frame[3]};
}

void requestGeometry(Backend& b, Window& w, const Rect& outer) {
    Rect r = outer;
    if (!w.style.toolWindow) {
        const Size minimum = minimumOuterSize(w);
        r.width = std::max(r.width, minimum.width);
        r.height = std::max(r.height, minimum.height);
    }
    w.target = r;
    applyTarget(w);
    reportRect(b, w, r);
}

// Where X put the window, once a request has had its answer (or `final`: the
// time to wait for one is over).
void settleGeometry(Backend& b, Window& w, bool final) {
    if (!w.haveActual) {
        if (final) w.awaiting = false;
        return;
    }
    if (w.awaiting) {
        if (w.actual == w.target) {
            w.awaiting = false;
            if (w.settleTimer != 0) {
                g_source_remove(w.settleTimer);
                w.settleTimer = 0;
            }
        } else if (!final) {
            if (w.settleTimer == 0) settleLater(w);
            return;  // an intermediate state of a request still in flight
        } else {
            w.awaiting = false;
            w.target = w.actual;  // the window manager had the last word
        }
    } else if (w.state == ShowState::Normal) {
        w.target = w.actual;  // the user moved or resized it
    }
    if (w.actual != w.rect && w.state != ShowState::Minimized) reportRect(b, w, w.actual);
}

gboolean onSettleTimeout(gpointer data) {
    Window* w = windowOf(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->settleTimer = 0;
    settleGeometry(*instance(), *w, true);
    return G_SOURCE_REMOVE;
}

void applyWmHints(Window& w) {
    GdkWindow* gw = gtk_widget_get_window(w.widget);
    if (gw == nullptr || w.style.toolWindow) return;
    const TopLevelStyle& s = w.style;
    int decorations = 0;
    int functions = 0;
    if (s.border != Border::None) {
        decorations |= GDK_DECOR_BORDER;
        if (!s.caption.empty() || s.controlBox) decorations |= GDK_DECOR_TITLE;
    }
    if (isResizable(s)) {
        decorations |= GDK_DECOR_RESIZEH;
        functions |= GDK_FUNC_RESIZE;
    }
    if (s.controlBox) {
        decorations |= GDK_DECOR_MENU;
        functions |= GDK_FUNC_CLOSE;
        if (s.minimizeButton) {
            decorations |= GDK_DECOR_MINIMIZE;
            functions |= GDK_FUNC_MINIMIZE;
        }
        if (s.maximizeButton) {
            decorations |= GDK_DECOR_MAXIMIZE;
            functions |= GDK_FUNC_MAXIMIZE;
        }
    }
    if (s.movable) functions |= GDK_FUNC_MOVE;
    gdk_window_set_decorations(gw, static_cast<GdkWMDecoration>(decorations));
    gdk_window_set_functions(gw, static_cast<GdkWMFunction>(functions));
}

void askFrameExtents(Window& w) {
    // Known before the first map where the window manager says it, so that
    // the outer size is right from the start; without a manager it is 0.
    int frame[4] = {0, 0, 0, 0};
    if (requestFrameExtents(gtk_widget_get_window(w.widget), frame)) std::copy(frame, frame + 4, w.frame);
}

void learnFrameExtents(Window& w) {
    // Fullscreen, the window manager takes the frame away: the frame the
    // window comes back to is the one from before.
    if (w.fullscreen) return;
    int frame[4] = {0, 0, 0, 0};
    if (!readFrameExtents(gtk_widget_get_window(w.widget), frame)) return;
    if (std::equal(frame, frame + 4, w.frame)) return;
    std::copy(frame, frame + 4, w.frame);
    // The program's outer frame stays; the window inside it changes.
    if (w.state == ShowState::Normal) applyTarget(w);
}

// ---- signals

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    Window* w = windowOf(data);
    Backend* b = instance();
    if (w != nullptr && !w->dying && w->enabled && b->sink != nullptr) b->sink->onCloseRequested(w->handle);
    return TRUE;  // the program destroys its windows itself
}

gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    Window* w = windowOf(data);
    // Fullscreen, the frame the program knows is the one from before.
    if (w == nullptr || w->dying || w->style.toolWindow || w->fullscreen) return FALSE;
    w->actual = Rect{event->x - w->frame[0], event->y - w->frame[2], event->width + w->frame[0] + w->frame[1],
                     event->height + w->frame[2] + w->frame[3]};
    w->haveActual = true;
    if (w->mapped) settleGeometry(*instance(), *w, false);
    return FALSE;
}

gboolean onProperty(GtkWidget*, GdkEventProperty* event, gpointer data) {
    Window* w = windowOf(data);
    if (w == nullptr || w->dying) return FALSE;
    if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) learnFrameExtents(*w);
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    Window* w = windowOf(data);
    if (w == nullptr || w->dying) return FALSE;
    ShowState state = ShowState::Normal;
    if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
        state = ShowState::Minimized;
    } else if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) {
        state = ShowState::Maximized;
    }
    // A game left to play must go on while its window is minimized or on
    // another workspace (which X reports the same way: the window is
    // iconified). The web engine takes an iconified window for a hidden page
    // and stops its animation frames and slows its timers to one tick in
    // seconds. So the engine, which reads it from this very event after us, is
    // not told: the page stays visible to it and keeps its rates, while X
    // draws nothing of an iconified window and GTK paints nothing into it, so
    // the work nobody sees is what the page itself does and no more. The
    // window's own state above (and GDK's) still says iconified.
    event->changed_mask = static_cast<GdkWindowState>(event->changed_mask & ~GDK_WINDOW_STATE_ICONIFIED);
    event->new_window_state =
        static_cast<GdkWindowState>(event->new_window_state & ~GDK_WINDOW_STATE_ICONIFIED);
    if (state != w->state) {
        const bool wasMinimized = w->state == ShowState::Minimized;
        w->state = state;
        // Windows reports minimize and restore as size changes.
        Backend* b = instance();
        if ((wasMinimized || state == ShowState::Minimized) && b->sink != nullptr)
            b->sink->onResized(w->handle);
    }
    return FALSE;
}

gboolean onMap(GtkWidget*, GdkEvent*, gpointer data) {
    Window* w = windowOf(data);
    if (w == nullptr || w->dying || w->style.toolWindow) return FALSE;
    w->mapped = true;
    learnFrameExtents(*w);
    // The first configure after the map says where X really put it.
    w->awaiting = true;
    settleGeometry(*instance(), *w, false);
    return FALSE;
}

gboolean onUnmap(GtkWidget*, GdkEvent*, gpointer data) {
    if (Window* w = windowOf(data)) w->mapped = false;
    return FALSE;
}

void onActive(GObject*, GParamSpec*, gpointer data) {
    Window* w = windowOf(data);
    Backend* b = instance();
    if (w == nullptr || w->dying || b->sink == nullptr) return;
    if (gtk_window_is_active(GTK_WINDOW(w->widget))) b->sink->onActivated(w->handle);
}

GtkCssProvider* backgroundCss(std::uint32_t colour) {
    // A Windows COLORREF: 0x00BBGGRR.
    gchar* css = g_strdup_printf("* { background-color: #%02x%02x%02x; }", colour & 0xFF,
                                 (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    GtkCssProvider* provider = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css, -1, &error)) reportError("window background", error);
    g_free(css);
    return provider;
}

}  // namespace

Window* lastShownEnabled(Backend& b, const Window* except) {
    for (auto it = b.showOrder.rbegin(); it != b.showOrder.rend(); ++it) {
        Window* w = b.window(*it);
        if (w != nullptr && w != except && w->enabled && !w->dying && gtk_widget_get_visible(w->widget))
            return w;
    }
    return nullptr;
}

void fitMinimumSize(Backend& b, Window& w) {
    if (w.style.toolWindow) return;
    const Size minimum = minimumOuterSize(w);
    if (w.rect.width < minimum.width || w.rect.height < minimum.height) requestGeometry(b, w, w.rect);
}

}  // namespace gtkbackend

using gtkbackend::Window;

Handle GtkPlatform::createTopLevel(const TopLevelStyle& style) {
    auto w = std::make_unique<Window>();
    w->handle = b_->newHandle();
    w->style = style;
    w->rect = style.outer;
    w->target = style.outer;
    w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(w->widget);
    gtk_window_set_title(gw, gtkbackend::gbkToUtf8(style.caption).c_str());
    // Resizable for GTK so that the program can always set the size; whether
    // the user may resize is told to the window manager (applyWmHints).
    gtk_window_set_resizable(gw, TRUE);
    if (style.toolWindow) {
        gtk_window_set_decorated(gw, FALSE);
        gtk_window_set_skip_taskbar_hint(gw, TRUE);
        gtk_window_set_skip_pager_hint(gw, TRUE);
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    } else {
        if (style.border == Border::None) gtk_window_set_decorated(gw, FALSE);
        if (style.border == Border::SmallResizable || style.border == Border::SmallFixed) {
            gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
        }
        if (style.owner != 0) {
            // An owned window has no taskbar button of its own, as on Windows.
            gtk_window_set_skip_taskbar_hint(gw, TRUE);
            Window* owner = b_->window(style.owner);
            if (owner != nullptr && !owner->style.toolWindow) {
                gtk_window_set_transient_for(gw, GTK_WINDOW(owner->widget));
            }
        }
        if (style.topmost) gtk_window_set_keep_above(gw, TRUE);
    }
    gtk_window_move(gw, style.outer.left, style.outer.top);
    if (style.outer.width > 0 && style.outer.height > 0) {
        gtk_window_resize(gw, style.outer.width, style.outer.height);
    }

    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    w->client = gtkbackend::clientAreaNew();
    gtk_style_context_add_class(gtk_widget_get_style_context(w->client), "wgs-client");
    gtk_box_pack_end(GTK_BOX(w->box), w->client, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->widget), w->box);
    gtk_widget_show(w->client);
    gtk_widget_show(w->box);

    if (style.background != 0xff000000u) {
        w->background = gtkbackend::backgroundCss(style.background);
        gtk_style_context_add_provider(gtk_widget_get_style_context(w->widget),
                                       GTK_STYLE_PROVIDER(w->background),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    const gpointer data = gtkbackend::toData(w->handle);
    g_signal_connect(w->widget, "delete-event", G_CALLBACK(gtkbackend::onDelete), data);
    g_signal_connect(w->widget, "configure-event", G_CALLBACK(gtkbackend::onConfigure), data);
    g_signal_connect(w->widget, "property-notify-event", G_CALLBACK(gtkbackend::onProperty), data);
    g_signal_connect(w->widget, "window-state-event", G_CALLBACK(gtkbackend::onWindowState), data);
    g_signal_connect(w->widget, "map-event", G_CALLBACK(gtkbackend::onMap), data);
    g_signal_connect(w->widget, "unmap-event", G_CALLBACK(gtkbackend::onUnmap), data);
    g_signal_connect(w->widget, "notify::is-active", G_CALLBACK(gtkbackend::onActive), data);
    gtkbackend::connectKeys(*w);
    gtk_widget_add_events(w->widget, GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);

    gtk_widget_realize(w->widget);
    gtkbackend::tagToplevel(*w);

    Window& ref = *w;
    b_->windows[w->handle] = std::move(w);
    gtkbackend::applyWmHints(ref);
    if (!ref.style.toolWindow) {
        gtkbackend::askFrameExtents(ref);
        // Now that the frame is known, make the outer frame what was asked for.
        gtkbackend::applyTarget(ref);
    }
    return ref.handle;
}

void GtkPlatform::destroyWindow(Handle handle) {
    if (b_->control(handle) != nullptr) {
        gtkbackend::destroyControl(*b_, handle);
        return;
    }
    Window* w = b_->window(handle);
    if (w == nullptr) return;
    w->dying = true;
    gtkbackend::forgetTimersOf(*b_, handle);
    std::vector<Handle> owned;
    for (auto& c : b_->controls) {
        if (c.second->window == handle) owned.push_back(c.first);
    }
    for (Handle c : owned) gtkbackend::destroyControl(*b_, c);
    if (w->settleTimer != 0) g_source_remove(w->settleTimer);
    b_->showOrder.erase(std::remove(b_->showOrder.begin(), b_->showOrder.end(), handle), b_->showOrder.end());
    GtkWidget* widget = w->widget;
    if (w->background != nullptr) g_object_unref(w->background);
    b_->windows.erase(handle);
    gtk_widget_destroy(widget);
}

void GtkPlatform::showWindow(Handle handle, ShowCommand command) {
    Window* w = b_->window(handle);
    if (w == nullptr) return;
    GtkWindow* gw = GTK_WINDOW(w->widget);
    const bool wm = gtkbackend::wmSupports("_NET_WM_STATE");
    const ShowState before = w->state;
    switch (command) {
        case ShowCommand::Hide:
            gtk_widget_hide(w->widget);
            return;
        case ShowCommand::Show:
            break;
        case ShowCommand::ShowMinimized:
            gtk_window_iconify(gw);
            if (wm) w->state = ShowState::Minimized;
            break;
        case ShowCommand::ShowMaximized:
            gtk_window_maximize(gw);
            if (wm) w->state = ShowState::Maximized;
            break;
        case ShowCommand::Restore:
            gtk_window_deiconify(gw);
            gtk_window_unmaximize(gw);
            if (wm) w->state = ShowState::Normal;
            break;
    }
    if (w->style.owner != 0 && gtk_window_get_transient_for(gw) == nullptr) {
        // Owned by the hidden owner window: keep it above the window the user
        // was working in.
        if (Window* above = gtkbackend::lastShownEnabled(*b_, w)) {
            gtk_window_set_transient_for(gw, GTK_WINDOW(above->widget));
        }
    }
    // Showing a window activates it, and the focus leaves the control of
    // another window at once, as on Windows; X delivers its own focus change
    // later, when the window manager has given the window the focus.
    const bool activates = command != ShowCommand::ShowMinimized && !gtk_widget_get_visible(w->widget);
    if (activates && b_->focused != 0) {
        gtkbackend::Control* c = b_->control(b_->focused);
        if (c == nullptr || c->window != handle) {
            const Handle old = b_->focused;
            b_->focused = 0;
            if (b_->sink != nullptr) b_->sink->onFocusLost(old);
            if (b_->window(handle) == nullptr) return;
        }
    }
    b_->showOrder.erase(std::remove(b_->showOrder.begin(), b_->showOrder.end(), handle), b_->showOrder.end());
    b_->showOrder.push_back(handle);
    gtk_widget_show(w->widget);
    if (command == ShowCommand::Restore) gtk_window_present(gw);
    if (w->state != before && (before == ShowState::Minimized || w->state == ShowState::Minimized) &&
        b_->sink != nullptr) {
        b_->sink->onResized(handle);
    }
}

ShowState GtkPlatform::showState(Handle handle) {
    Window* w = b_->window(handle);
    return w == nullptr ? ShowState::Normal : w->state;
}

bool GtkPlatform::isWindowVisible(Handle handle) {
    GtkWidget* widget = widgetOf(handle);
    return widget != nullptr && gtk_widget_get_visible(widget);
}

void GtkPlatform::activateWindow(Handle handle) {
    if (Window* w = b_->window(handle)) gtk_window_present(GTK_WINDOW(w->widget));
}

void GtkPlatform::enableWindow(Handle handle, bool enabled) {
    // Input to a disabled window is dropped before GTK sees it (the loop's
    // event filter), so it keeps its look, as a disabled owner window does on
    // Windows.
    if (Window* w = b_->window(handle)) w->enabled = enabled;
}

bool GtkPlatform::isWindowEnabled(Handle handle) {
    Window* w = b_->window(handle);
    return w != nullptr && w->enabled;
}

void GtkPlatform::setFullscreen(Handle handle, bool fullscreen) {
    Window* w = b_->window(handle);
    if (w == nullptr || w->style.toolWindow || w->fullscreen == fullscreen) return;
    GtkWindow* gw = GTK_WINDOW(w->widget);
    if (fullscreen) {
        // The monitor that holds the middle of the window.
        GdkDisplay* display = gtk_widget_get_display(w->widget);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, w->rect.left + w->rect.width / 2,
                                                               w->rect.top + w->rect.height / 2);
        int number = 0;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) number = i;
        }
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        w->fullscreen = true;
        if (w->settleTimer != 0) {
            g_source_remove(w->settleTimer);
            w->settleTimer = 0;
        }
        w->awaiting = false;
        if (w->menuBar != nullptr) gtk_widget_hide(w->menuBar);
        gtkbackend::fillWithBrowsers(*b_, handle, area.width, area.height);
        gtk_window_fullscreen_on_monitor(gw, gtk_widget_get_screen(w->widget), number);
        return;
    }
    w->fullscreen = false;
    gtk_window_unfullscreen(gw);
    if (w->menuBar != nullptr) gtk_widget_show(w->menuBar);
    gtkbackend::fillWithBrowsers(*b_, handle, 0, 0);
    for (auto& entry : b_->controls) {
        if (entry.second->window == handle && entry.second->browser)
            entry.second->browser->leaveElementFullscreen();
    }
    // Back exactly where it was: the frame the program knows is asked for again.
    w->haveActual = false;
    gtkbackend::applyTarget(*w);
}

bool GtkPlatform::isFullscreen(Handle handle) {
    Window* w = b_->window(handle);
    return w != nullptr && w->fullscreen;
}

void GtkPlatform::setWindowCaption(Handle handle, const std::string& caption) {
    Window* w = b_->window(handle);
    if (w == nullptr) return;
    w->style.caption = caption;
    gtk_window_set_title(GTK_WINDOW(w->widget), gtkbackend::gbkToUtf8(caption).c_str());
}

// ---------------------------------------------------------------- geometry

Rect GtkPlatform::windowRect(Handle handle) {
    if (Window* w = b_->window(handle)) return w->rect;
    if (gtkbackend::Control* c = b_->control(handle)) return c->rect;
    return Rect{};
}

Size GtkPlatform::clientSize(Handle handle) {
    Window* w = b_->window(handle);
    if (w == nullptr) return Size{};
    const int width = std::max(0, w->rect.width - w->frame[0] - w->frame[1]);
    int height = std::max(0, w->rect.height - w->frame[2] - w->frame[3]);
    // Fullscreen hides the menu bar, but the window the program knows has it.
    if (w->menuBar != nullptr && (gtk_widget_get_visible(w->menuBar) || w->fullscreen)) {
        int minimum = 0;
        int natural = 0;
        gtk_widget_get_preferred_height_for_width(w->menuBar, width, &minimum, &natural);
        height = std::max(0, height - natural);
    }
    return Size{width, height};
}

void GtkPlatform::moveWindow(Handle handle, int left, int top) {
    if (Window* w = b_->window(handle)) {
        gtkbackend::requestGeometry(*b_, *w, Rect{left, top, w->target.width, w->target.height});
        return;
    }
    if (gtkbackend::Control* c = b_->control(handle)) {
        c->rect.left = left;
        c->rect.top = top;
        gtkbackend::placeControl(*b_, *c);
    }
}

void GtkPlatform::resizeWindow(Handle handle, int width, int height) {
    if (Window* w = b_->window(handle)) {
        gtkbackend::requestGeometry(*b_, *w, Rect{w->target.left, w->target.top, width, height});
        return;
    }
    if (gtkbackend::Control* c = b_->control(handle)) {
        c->rect.width = std::max(0, width);
        c->rect.height = std::max(0, height);
        gtkbackend::placeControl(*b_, *c);
    }
}

}  // namespace wgs
