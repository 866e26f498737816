// The plain controls: edit boxes, labels and push buttons placed at exact
// rectangles in a window's client area, and the focus among them.
#include <algorithm>
#include <cstring>

#include "platform/gtk/client_area.h"
#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"

namespace wgs {

namespace gtkbackend {

namespace {

Control* controlOf(gpointer data) {
    Backend* b = instance();
    return b != nullptr ? b->control(fromData(data)) : nullptr;
}

void reportFocus(Backend& b, Handle handle, bool gained) {
    if (gained) {
        b.focused = handle;
        if (b.sink != nullptr) b.sink->onFocusGained(handle);
    } else {
        // Already reported when another window was shown (showWindow).
        if (b.focused != handle) return;
        b.focused = 0;
        if (b.sink != nullptr) b.sink->onFocusLost(handle);
    }
}

// Everything that reaches an edit box except a paste is asked for, character
// by character: typed keys, and text an input method commits, with or without
// a key event of its own.
void onInsertText(GtkEditable* editable, gchar* text, gint length, gint*, gpointer data) {
    Control* c = controlOf(data);
    Backend* b = instance();
    if (!b->live(c) || c->suppressChanged || b->sink == nullptr) return;
    if (c->pasting) {
        c->pasting = false;
        return;
    }
    const gchar* end = length >= 0 ? text + length : text + std::strlen(text);
    for (const gchar* p = text; p < end; p = g_utf8_next_char(p)) {
        if (!b->sink->onAcceptChar(c->handle, g_utf8_get_char(p))) {
            g_signal_stop_emission_by_name(editable, "insert-text");
            gtk_widget_error_bell(GTK_WIDGET(editable));
            return;
        }
    }
}

// The ways text is pasted: the clipboard (Ctrl+V, Shift+Insert, the context
// menu), the primary selection (the middle button) and a drop.
void onPaste(GtkWidget*, gpointer data) {
    if (Control* c = controlOf(data)) c->pasting = true;
}

gboolean onEditButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_MIDDLE) onPaste(nullptr, data);
    return FALSE;
}

void onDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer data) {
    onPaste(nullptr, data);
}

// A key pressed in the box comes before any paste it may start: a paste that
// brought no text is forgotten.
gboolean onEditKey(GtkWidget*, GdkEventKey*, gpointer data) {
    if (Control* c = controlOf(data)) c->pasting = false;
    return FALSE;
}

void onChanged(GtkEditable*, gpointer data) {
    Control* c = controlOf(data);
    Backend* b = instance();
    if (!b->live(c) || c->suppressChanged || b->sink == nullptr) return;
    b->sink->onTextChanged(c->handle);
}

gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    Control* c = controlOf(data);
    Backend* b = instance();
    if (b->live(c)) reportFocus(*b, c->handle, true);
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    Control* c = controlOf(data);
    Backend* b = instance();
    if (b->live(c)) reportFocus(*b, c->handle, false);
    return FALSE;
}

void onClicked(GtkButton*, gpointer data) {
    Control* c = controlOf(data);
    Backend* b = instance();
    if (b->live(c) && b->sink != nullptr) b->sink->onClicked(c->handle);
}

// Enter goes to the focused control, and a plain push button does nothing
// with it; only the window's default button is clicked by Enter, and the
// program does that itself. (GTK would activate the focused button.)
gboolean onButtonKey(GtkWidget*, GdkEventKey* event, gpointer) {
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return TRUE;
        default:
            return FALSE;
    }
}

float horizontalAlignment(HAlign align) {
    return align == HAlign::Left ? 0.0f : align == HAlign::Center ? 0.5f : 1.0f;
}

GtkWidget* newEditBox(const ControlStyle& style, const std::string& utf8, gpointer data) {
    GtkWidget* widget = gtk_entry_new();
    GtkEntry* entry = GTK_ENTRY(widget);
    gtk_entry_set_width_chars(entry, 1);
    gtk_entry_set_alignment(entry, horizontalAlignment(style.hAlign));
    gtk_entry_set_text(entry, utf8.c_str());
    g_signal_connect(widget, "insert-text", G_CALLBACK(onInsertText), data);
    g_signal_connect(widget, "changed", G_CALLBACK(onChanged), data);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(onEditKey), data);
    g_signal_connect(widget, "paste-clipboard", G_CALLBACK(onPaste), data);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(onEditButton), data);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(onDrop), data);
    return widget;
}

GtkWidget* newLabel(const ControlStyle& style, const std::string& utf8) {
    // Plain text: an ampersand is drawn as it is.
    GtkWidget* widget = gtk_label_new(withUnixLineBreaks(utf8).c_str());
    GtkLabel* label = GTK_LABEL(widget);
    gtk_label_set_xalign(label, horizontalAlignment(style.hAlign));
    const float yalign = style.vAlign == VAlign::Top ? 0.0f : style.vAlign == VAlign::Center ? 0.5f : 1.0f;
    gtk_label_set_yalign(label, style.wordWrap ? 0.0f : yalign);
    gtk_label_set_justify(label, style.hAlign == HAlign::Left     ? GTK_JUSTIFY_LEFT
                                 : style.hAlign == HAlign::Center ? GTK_JUSTIFY_CENTER
                                                                  : GTK_JUSTIFY_RIGHT);
    if (style.wordWrap) {
        gtk_label_set_line_wrap(label, TRUE);
        gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    }
    return widget;
}

GtkWidget* newButton(const ControlStyle& style, const std::string& utf8, gpointer data) {
    GtkWidget* widget = gtk_button_new_with_mnemonic(windowsMnemonicsToGtk(utf8).c_str());
    if (style.wordWrap) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (GTK_IS_LABEL(child)) {
            gtk_label_set_line_wrap(GTK_LABEL(child), TRUE);
            gtk_label_set_justify(GTK_LABEL(child), GTK_JUSTIFY_CENTER);
        }
    }
    if (style.defaultButton) {
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), "suggested-action");
    }
    g_signal_connect(widget, "clicked", G_CALLBACK(onClicked), data);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(onButtonKey), data);
    return widget;
}

}  // namespace

void watchFocus(GtkWidget* widget, Handle control) {
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(onFocusIn), toData(control));
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(onFocusOut), toData(control));
}

void placeControl(Backend& b, Control& c) {
    if (Window* w = b.window(c.window)) {
        clientAreaPlace(w->client, c.widget, c.rect.left, c.rect.top, std::max(0, c.rect.width),
                        std::max(0, c.rect.height));
    }
}

void fillWithBrowsers(Backend& b, Handle window, int width, int height) {
    Window* w = b.window(window);
    if (w == nullptr) return;
    for (auto& entry : b.controls) {
        Control& c = *entry.second;
        if (c.window != window || !c.browser) continue;
        if (width > 0) {
            clientAreaPlace(w->client, c.widget, 0, 0, width, height);
        } else {
            placeControl(b, c);
        }
    }
}

void destroyControl(Backend& b, Handle handle) {
    auto it = b.controls.find(handle);
    if (it == b.controls.end()) return;
    // Forgotten first: whatever the widget reports while it goes finds no control.
    std::unique_ptr<Control> c = std::move(it->second);
    b.controls.erase(it);
    if (b.focused == handle) b.focused = 0;
    if (c->browser) {
        c->browser.reset();  // the pane takes its view with it
    } else {
        gtk_widget_destroy(c->widget);
    }
}

}  // namespace gtkbackend

using gtkbackend::Control;

Handle GtkPlatform::createControl(Handle windowHandle, const ControlStyle& style) {
    if (b_->window(windowHandle) == nullptr) return 0;
    auto c = std::make_unique<Control>();
    c->handle = b_->newHandle();
    c->window = windowHandle;
    c->rect = style.rect;
    c->text = style.text;
    const gpointer data = gtkbackend::toData(c->handle);
    const std::string utf8 = gtkbackend::gbkToUtf8(style.text);
    switch (style.type) {
        case ControlType::EditBox:
            c->kind = Control::Kind::Edit;
            c->widget = gtkbackend::newEditBox(style, utf8, data);
            break;
        case ControlType::Label:
            c->kind = Control::Kind::Label;
            c->widget = gtkbackend::newLabel(style, utf8);
            break;
        case ControlType::Button:
            c->kind = Control::Kind::Button;
            c->widget = gtkbackend::newButton(style, utf8, data);
            break;
    }
    if (c->kind != Control::Kind::Label) gtkbackend::watchFocus(c->widget, c->handle);
    if (style.disabled) gtk_widget_set_sensitive(c->widget, FALSE);
    gtkbackend::placeControl(*b_, *c);
    if (style.visible) gtk_widget_show(c->widget);
    const Handle h = c->handle;
    b_->controls[h] = std::move(c);
    return h;
}

void GtkPlatform::showControl(Handle handle, bool visible) {
    if (Control* c = b_->control(handle)) gtk_widget_set_visible(c->widget, visible);
}

void GtkPlatform::setControlText(Handle handle, const std::string& text) {
    Control* c = b_->control(handle);
    if (c == nullptr) return;
    const std::string utf8 = gtkbackend::gbkToUtf8(text);
    switch (c->kind) {
        case Control::Kind::Edit:
            // The program's own writes are not the user's edits.
            c->suppressChanged = true;
            gtk_entry_set_text(GTK_ENTRY(c->widget), utf8.c_str());
            c->suppressChanged = false;
            break;
        case Control::Kind::Label:
            c->text = text;
            gtk_label_set_text(GTK_LABEL(c->widget), gtkbackend::withUnixLineBreaks(utf8).c_str());
            break;
        case Control::Kind::Button:
            c->text = text;
            gtk_button_set_label(GTK_BUTTON(c->widget), gtkbackend::windowsMnemonicsToGtk(utf8).c_str());
            break;
        case Control::Kind::Browser:
            break;
    }
}

std::string GtkPlatform::controlText(Handle handle) {
    Control* c = b_->control(handle);
    if (c == nullptr) return std::string();
    if (c->kind == Control::Kind::Edit)
        return gtkbackend::utf8ToGbk(gtk_entry_get_text(GTK_ENTRY(c->widget)));
    return c->text;
}

void GtkPlatform::setFocus(Handle handle) {
    if (Control* c = b_->control(handle)) gtk_widget_grab_focus(c->widget);
}

Handle GtkPlatform::focusedControl() {
    return b_->focused;
}

void GtkPlatform::editSelection(Handle handle, int& start, int& end) {
    start = 0;
    end = 0;
    Control* c = b_->control(handle);
    if (c == nullptr || c->kind != Control::Kind::Edit) return;
    GtkEditable* editable = GTK_EDITABLE(c->widget);
    int from = 0;
    int to = 0;
    if (!gtk_editable_get_selection_bounds(editable, &from, &to)) {
        from = to = gtk_editable_get_position(editable);
    }
    const std::string utf8 = gtk_entry_get_text(GTK_ENTRY(c->widget));
    // Positions in the program's byte string, as an ANSI edit control counts them.
    start = gtkbackend::gbkOffsetOfChar(utf8, from);
    end = gtkbackend::gbkOffsetOfChar(utf8, to);
}

void GtkPlatform::setEditSelection(Handle handle, int start, int end) {
    Control* c = b_->control(handle);
    if (c == nullptr || c->kind != Control::Kind::Edit) return;
    GtkEditable* editable = GTK_EDITABLE(c->widget);
    const std::string utf8 = gtk_entry_get_text(GTK_ENTRY(c->widget));
    if (start < 0) {
        // As EM_SETSEL with -1: no selection, the caret stays.
        const int position = gtk_editable_get_position(editable);
        gtk_editable_select_region(editable, position, position);
        return;
    }
    const int from = gtkbackend::charOffsetOfGbk(utf8, start);
    const int to = end < 0 ? -1 : gtkbackend::charOffsetOfGbk(utf8, end);
    gtk_editable_select_region(editable, from, to);
}

void GtkPlatform::clickButton(Handle handle) {
    Control* c = b_->control(handle);
    if (c != nullptr && c->kind == Control::Kind::Button) gtk_button_clicked(GTK_BUTTON(c->widget));
}

}  // namespace wgs
