// Downloads ask. Whatever starts one (a link with the download attribute, a
// response the page cannot show, an attachment in a hidden frame), the user
// chooses where it goes in a save dialog, and until then nothing is written;
// cancel writes nothing at all.
#include <string>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_internal.h"

namespace wgs::gtkbackend {

namespace {

constexpr const char* kWatchedKey = "wgs-downloads-watched";
// The dialog that is open now, on its context: one question at a time, so
// that a page that starts downloads in a row piles up no dialogs.
constexpr const char* kOpenDialogKey = "wgs-download-dialog";

struct Question {
    WebKitDownload* download;  // a reference of our own until answered
    WebKitWebContext* context;
};

std::string downloadsFolder() {
    const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return downloads != nullptr ? downloads : g_get_home_dir();
}

void onAnswer(GtkDialog* dialog, gint response, gpointer data) {
    Question* q = static_cast<Question*>(data);
    gchar* chosen =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (chosen != nullptr) {
        // The dialog has asked whether to replace a file that is there.
        webkit_download_set_allow_overwrite(q->download, TRUE);
        webkit_download_set_destination(q->download, chosen);
        g_free(chosen);
    } else {
        webkit_download_cancel(q->download);
    }
    g_object_set_data(G_OBJECT(q->context), kOpenDialogKey, nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    g_object_unref(q->download);
    delete q;
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    WebKitWebContext* context = static_cast<WebKitWebContext*>(data);
    if (g_object_get_data(G_OBJECT(context), kOpenDialogKey) != nullptr) {
        webkit_download_cancel(download);
        return TRUE;
    }
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* toplevel = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GtkWindow* parent = toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        gbkToUtf8("保存下载的文件").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, gbkToUtf8("取消").c_str(),
        GTK_RESPONSE_CANCEL, gbkToUtf8("保存").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, downloadsFolder().c_str());
    // Only a file name from the page: never a path of its choosing.
    gchar* name = g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download");
    gtk_file_chooser_set_current_name(chooser, name);
    g_free(name);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_object_set_data(G_OBJECT(context), kOpenDialogKey, dialog);
    Question* q = new Question{WEBKIT_DOWNLOAD(g_object_ref(download)), context};
    g_signal_connect(dialog, "response", G_CALLBACK(onAnswer), q);
    gtk_widget_show(dialog);
    return TRUE;  // the download waits for the answer
}

void onDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), context);
}

}  // namespace

void askBeforeDownloads(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), kWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(context), kWatchedKey, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace wgs::gtkbackend
