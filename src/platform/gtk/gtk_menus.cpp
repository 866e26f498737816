// Menu bars and keys. A key pressed in a window goes to the program first
// (its accelerators, Tab, Enter, Esc), whichever widget has the focus; the
// menu only shows the keys of its items.
#include <cstring>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_internal.h"

namespace wgs {

namespace gtkbackend {

namespace {

constexpr const char* kCommandKey = "wgs-command";

// A key's name as the program writes it ("F5", "Ctrl+Shift+F1", "Del").
bool parseKeyName(const std::string& name, guint& keyval, GdkModifierType& mods) {
    keyval = 0;
    mods = static_cast<GdkModifierType>(0);
    gchar** parts = g_strsplit(name.c_str(), "+", -1);
    const guint n = g_strv_length(parts);
    bool ok = n > 0;
    for (guint i = 0; ok && i < n; ++i) {
        const char* part = parts[i];
        if (i + 1 < n) {
            if (g_ascii_strcasecmp(part, "Ctrl") == 0 || g_ascii_strcasecmp(part, "Control") == 0) {
                mods = static_cast<GdkModifierType>(mods | GDK_CONTROL_MASK);
            } else if (g_ascii_strcasecmp(part, "Shift") == 0) {
                mods = static_cast<GdkModifierType>(mods | GDK_SHIFT_MASK);
            } else if (g_ascii_strcasecmp(part, "Alt") == 0) {
                mods = static_cast<GdkModifierType>(mods | GDK_MOD1_MASK);
            } else {
                ok = false;
            }
        } else if (g_ascii_strcasecmp(part, "Ins") == 0 || g_ascii_strcasecmp(part, "Insert") == 0) {
            keyval = GDK_KEY_Insert;
        } else if (g_ascii_strcasecmp(part, "Del") == 0 || g_ascii_strcasecmp(part, "Delete") == 0) {
            keyval = GDK_KEY_Delete;
        } else if (std::strlen(part) == 1) {
            keyval = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_toupper(part[0])));
        } else {
            keyval = gdk_keyval_from_name(part);
            if (keyval == GDK_KEY_VoidSymbol) keyval = 0;
        }
    }
    g_strfreev(parts);
    return ok && keyval != 0;
}

void onMenuActivate(GtkMenuItem* item, gpointer data) {
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        // Windows does not toggle a checked item by itself: undo GTK's toggle.
        const gboolean active = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(onMenuActivate), data);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), !active);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(onMenuActivate), data);
    }
    Backend* b = instance();
    Window* w = b != nullptr ? b->window(fromData(data)) : nullptr;
    if (w == nullptr || w->dying || !w->enabled || b->sink == nullptr) return;
    const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
    b->sink->onMenuCommand(w->handle, command);
}

GtkWidget* buildMenuItem(const MenuNode& node, gpointer window) {
    if (node.separator) return gtk_separator_menu_item_new();
    const std::string label = windowsMnemonicsToGtk(gbkToUtf8(node.text));
    const bool checkItem = node.checked && node.children.empty();
    GtkWidget* item = checkItem ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                                : gtk_menu_item_new_with_mnemonic(label.c_str());
    if (checkItem) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    if (!node.keyName.empty()) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
        guint keyval = 0;
        GdkModifierType mods;
        if (GTK_IS_ACCEL_LABEL(child) && parseKeyName(node.keyName, keyval, mods)) {
            // Only shown: the key itself reaches the program through onKey.
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval, mods);
        } else {
            const std::string text = label + "\t" + gbkToUtf8(node.keyName);
            gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
        }
    }
    if (node.grayed) gtk_widget_set_sensitive(item, FALSE);
    if (!node.children.empty()) {
        GtkWidget* menu = gtk_menu_new();
        for (const MenuNode& child : node.children) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), buildMenuItem(child, window));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    } else if (node.command != 0) {
        g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(node.command));
        g_signal_connect(item, "activate", G_CALLBACK(onMenuActivate), window);
    }
    return item;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    Backend* b = instance();
    Window* w = b != nullptr ? b->window(fromData(data)) : nullptr;
    if (w == nullptr || w->dying) return FALSE;
    if (!w->enabled) return TRUE;
    KeyStroke key;
    if (!translateKey(event, key) || b->sink == nullptr) return FALSE;
    return b->sink->onKey(w->handle, key) ? TRUE : FALSE;
}

gboolean onWheel(GtkWidget*, GdkEventScroll* event, gpointer data) {
    Backend* b = instance();
    Window* w = b != nullptr ? b->window(fromData(data)) : nullptr;
    if (w == nullptr || w->dying || !w->enabled || b->sink == nullptr) return FALSE;
    KeyStroke key;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            key.key = Key::WheelUp;
            break;
        case GDK_SCROLL_DOWN:
            key.key = Key::WheelDown;
            break;
        case GDK_SCROLL_SMOOTH:
            if (event->delta_y == 0) return FALSE;
            key.key = event->delta_y < 0 ? Key::WheelUp : Key::WheelDown;
            break;
        default:
            return FALSE;
    }
    key.shift = (event->state & GDK_SHIFT_MASK) != 0;
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    return b->sink->onKey(w->handle, key) ? TRUE : FALSE;
}

}  // namespace

void watchWheel(GtkWidget* widget, Handle window) {
    g_signal_connect(widget, "scroll-event", G_CALLBACK(onWheel), toData(window));
}

bool translateKey(const GdkEventKey* event, KeyStroke& key) {
    key.shift = (event->state & GDK_SHIFT_MASK) != 0;
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    switch (event->keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            key.key = Key::Tab;
            return true;
        case GDK_KEY_ISO_Left_Tab:
            key.key = Key::Tab;
            key.shift = true;
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            key.key = Key::Enter;
            return true;
        case GDK_KEY_Escape:
            key.key = Key::Escape;
            return true;
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
            key.key = Key::Space;
            return true;
        case GDK_KEY_BackSpace:
            key.key = Key::Backspace;
            return true;
        case GDK_KEY_Insert:
        case GDK_KEY_KP_Insert:
            key.key = Key::Insert;
            return true;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            key.key = Key::Delete;
            return true;
        default:
            break;
    }
    if (event->keyval >= GDK_KEY_F1 && event->keyval <= GDK_KEY_F12) {
        key.key = static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(event->keyval - GDK_KEY_F1));
        return true;
    }
    const guint32 ch = gdk_keyval_to_unicode(event->keyval);
    if (ch >= 0x20 && ch != 0x7F) {
        key.key = Key::Char;
        key.ch = ch;
        // Shift that only chose the character ('+' on the '=' key) is no
        // modifier of its own: Ctrl+Shift+= is Ctrl++. Letters keep it.
        if (!g_unichar_isalpha(ch)) key.shift = false;
        return true;
    }
    return false;
}

void connectKeys(Window& w) {
    g_signal_connect(w.widget, "key-press-event", G_CALLBACK(onKeyPress), toData(w.handle));
}

}  // namespace gtkbackend

void GtkPlatform::setMenuBar(Handle handle, const std::vector<MenuNode>& menu) {
    gtkbackend::Window* w = b_->window(handle);
    if (w == nullptr) return;
    if (w->menuBar != nullptr) {
        gtk_widget_destroy(w->menuBar);
        w->menuBar = nullptr;
    }
    if (menu.empty()) return;
    w->menuBar = gtk_menu_bar_new();
    for (const MenuNode& node : menu) {
        gtk_menu_shell_append(GTK_MENU_SHELL(w->menuBar),
                              gtkbackend::buildMenuItem(node, gtkbackend::toData(handle)));
    }
    gtk_box_pack_start(GTK_BOX(w->box), w->menuBar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(w->box), w->menuBar, 0);
    gtk_widget_show_all(w->menuBar);
    // A menu bar wider than the window raises its smallest size.
    gtkbackend::fitMinimumSize(*b_, *w);
}

}  // namespace wgs
