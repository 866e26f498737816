// Dialogs (the message box of a fatal error, the address prompt) and the
// style sheets that give the controls their designed sizes and their look
// with and without the visual style.
#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_internal.h"

namespace wgs {

namespace gtkbackend {

namespace {

// Compact metrics so that controls fit the pixel rectangles the windows were
// designed with (a 23-pixel button, a 24-pixel edit box).
constexpr const char* kBaseCss =
    ".wgs-client entry { min-height: 0; padding: 0 3px; }\n"
    ".wgs-client button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
    ".wgs-client entry, .wgs-client button, .wgs-client label { font-size: 9pt; }\n";
// The flat, square look of controls without the visual style.
constexpr const char* kClassicCss =
    ".wgs-client button { border-radius: 0; background-image: none; box-shadow: none;"
    " background-color: #d4d0c8; color: #000000; border: 2px outset #ffffff; }\n"
    ".wgs-client entry { border-radius: 0; box-shadow: none; background-color: #ffffff;"
    " color: #000000; border: 2px inset #808080; }\n";

void loadCss(GtkCssProvider* provider, const char* css) {
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(provider, css, -1, &error)) reportError("style sheet", error);
}

GtkCssProvider* cssProvider(const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    loadCss(provider, css);
    return provider;
}

GtkMessageType messageType(unsigned flags) {
    switch (flags & kMessageIconMask) {
        case kMessageStopIcon:
            return GTK_MESSAGE_ERROR;
        case kMessageQuestionIcon:
            return GTK_MESSAGE_QUESTION;
        case kMessageWarningIcon:
            return GTK_MESSAGE_WARNING;
        case kMessageInformationIcon:
            return GTK_MESSAGE_INFO;
        default:
            return GTK_MESSAGE_OTHER;
    }
}

}  // namespace

void installStyles(Styles& styles) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    styles.base = cssProvider(kBaseCss);
    styles.classic = cssProvider(kClassicCss);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(styles.base),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(styles.classic),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void removeStyles(Styles& styles) {
    GdkScreen* screen = gdk_screen_get_default();
    for (GtkCssProvider** provider : {&styles.base, &styles.classic}) {
        if (*provider == nullptr) continue;
        if (screen != nullptr)
            gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(*provider));
        g_object_unref(*provider);
        *provider = nullptr;
    }
}

}  // namespace gtkbackend

using gtkbackend::gbkToUtf8;
using gtkbackend::withUnixLineBreaks;

void GtkPlatform::messageBox(const MessageBoxRequest& request) {
    const std::string text = withUnixLineBreaks(gbkToUtf8(request.text));
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, gtkbackend::messageType(request.flags),
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), gbkToUtf8(request.caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

bool GtkPlatform::promptText(Handle owner, const std::string& prompt, const std::string& initial,
                             std::string& result) {
    GtkWidget* dialog = gtk_dialog_new();
    GtkWindow* gw = GTK_WINDOW(dialog);
    gtk_window_set_title(gw, gbkToUtf8("请输入：").c_str());
    gtk_window_set_modal(gw, TRUE);
    gtk_window_set_resizable(gw, FALSE);
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
    gtkbackend::Window* ownerWindow = b_->window(owner);
    if (ownerWindow != nullptr && !ownerWindow->style.toolWindow) {
        gtk_window_set_transient_for(gw, GTK_WINDOW(ownerWindow->widget));
        gtk_window_set_position(gw, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    }

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    gtk_box_set_spacing(GTK_BOX(content), 8);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget* label = gtk_label_new(withUnixLineBreaks(gbkToUtf8(prompt)).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_widget_set_size_request(label, 340, 40);
    g_object_set(label, "margin", 6, nullptr);
    gtk_container_add(GTK_CONTAINER(frame), label);
    gtk_box_pack_start(GTK_BOX(content), frame, FALSE, FALSE, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), gbkToUtf8(initial).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
    gtk_dialog_add_button(GTK_DIALOG(dialog), gbkToUtf8("确认输入(_O)").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), gbkToUtf8("取消(_C)").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_show_all(content);

    // Like a Windows dialog box: the owner takes no input while it is open.
    const bool ownerWasEnabled = ownerWindow != nullptr && ownerWindow->enabled;
    if (ownerWindow != nullptr) ownerWindow->enabled = false;
    gtk_widget_grab_focus(entry);
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    const bool confirmed = response == GTK_RESPONSE_OK;
    if (confirmed) result = gtkbackend::utf8ToGbk(gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(dialog);
    if (gtkbackend::Window* again = b_->window(owner)) {
        again->enabled = ownerWasEnabled;
        gtk_window_present(GTK_WINDOW(again->widget));
    }
    return confirmed;
}

bool GtkPlatform::setVisualStyle(int style) {
    gtkbackend::Styles& styles = b_->styles;
    if (styles.classic == nullptr) return false;
    const bool on = style >= 1 && style <= 3;
    if (on == styles.visualStyleOn) return true;
    styles.visualStyleOn = on;
    // The classic look is a provider above the theme; the visual style is the theme itself.
    gtkbackend::loadCss(styles.classic, on ? "" : gtkbackend::kClassicCss);
    return true;
}

}  // namespace wgs
