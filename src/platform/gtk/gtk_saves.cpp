// A game's saves: the local storage of the pane's page read and written by
// scripts in a world of the program's own (the page's scripts cannot stand in
// for the storage there), the folder chooser and the yes-or-no question.
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/page_saves.h"
#include "platform/posix/files.h"
#include "platform/posix/folder_listing.h"

namespace wgs {

namespace {

// A page busy in a script of its own holds ours back; past this it is given up.
constexpr guint kScriptWaitMs = 10000;

const char* const kReadScript =
    "const out = [];"
    "for (let i = 0; i < localStorage.length; i++) {"
    "  const key = localStorage.key(i);"
    "  out.push(key, localStorage.getItem(key));"
    "}"
    "return out;";

// After the emulator's players are stopped (pagesaves::kStopPlayersScript).
const char* const kWriteItemsScript =
    "const before = [];"
    "try {"
    "  for (let i = 0; i < count; i++) {"
    "    before.push([keys[i], localStorage.getItem(keys[i])]);"
    "    localStorage.setItem(keys[i], values[i]);"
    "  }"
    "} catch (e) {"
    // A full storage takes none of them: what was set goes back.
    "  for (const [key, old] of before) {"
    "    if (old === null) localStorage.removeItem(key); else localStorage.setItem(key, old);"
    "  }"
    "  throw e;"
    "}"
    "return count;";

// One script's run: shared with the engine's callback, which may come after
// the wait has been given up.
struct ScriptRun {
    bool done = false;
    JSCValue* value = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    ~ScriptRun() {
        if (value != nullptr) g_object_unref(value);
        g_object_unref(cancellable);
    }
};

void scriptFinished(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<std::shared_ptr<ScriptRun>*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error != nullptr) g_error_free(error);
    (*run)->value = value;
    (*run)->done = true;
    delete run;
}

// Runs `body` as an async function of `arguments` in the program's world of
// the page and waits for its value; null when it failed or took too long.
std::shared_ptr<ScriptRun> runScript(WebKitWebView* view, const char* body, GVariant* arguments) {
    auto run = std::make_shared<ScriptRun>();
    webkit_web_view_call_async_javascript_function(view, body, -1, arguments, pagesaves::kWorldName, nullptr,
                                                   run->cancellable, scriptFinished,
                                                   new std::shared_ptr<ScriptRun>(run));
    // Waits without spinning: the timer wakes the loop when the time is up.
    bool late = false;
    const guint timer = g_timeout_add(
        kScriptWaitMs,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (!run->done && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    if (!run->done) {
        g_cancellable_cancel(run->cancellable);
        return nullptr;
    }
    return run->value != nullptr ? run : nullptr;
}

WebKitWebView* viewOf(gtkbackend::Backend& b, Handle handle) {
    gtkbackend::Control* c = b.control(handle);
    return c != nullptr && c->browser != nullptr ? c->browser->view() : nullptr;
}

}  // namespace

bool GtkPlatform::canMoveGameSaves() {
    return true;
}

bool GtkPlatform::chooseFolder(Handle owner, const std::string& title, std::string& path) {
    gtkbackend::Window* ownerWindow = b_->window(owner);
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(gtkbackend::gbkToUtf8(title).c_str(),
                                    ownerWindow != nullptr ? GTK_WINDOW(ownerWindow->widget) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "取消", GTK_RESPONSE_CANCEL,
                                    "选择", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A path typed into the location field and Enter choose that folder.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // From the home folder rather than the recent files, which hold no folders.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
    // Hidden folders too: the stand-alone player kept its saves in one.
    gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(dialog), TRUE);
    bool chosen = false;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr) {
            path = name;
            chosen = true;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

bool GtkPlatform::askYesNo(const MessageBoxRequest& request) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                               gtkbackend::gbkToUtf8(request.text).c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "否", GTK_RESPONSE_NO, "是", GTK_RESPONSE_YES, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), gtkbackend::gbkToUtf8(request.caption).c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
    gtk_widget_destroy(dialog);
    return yes;
}

bool GtkPlatform::listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) {
    return posix::listRegularFiles(folder, files);
}

BoundedRead GtkPlatform::readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    return posix::readFileUpTo(path, maxBytes, bytes);
}

bool GtkPlatform::browserMovieHosts(Handle browser, std::vector<std::string>& hosts) {
    hosts.clear();
    WebKitWebView* view = viewOf(*b_, browser);
    if (view == nullptr) return false;
    const gchar* page = webkit_web_view_get_uri(view);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "page", g_variant_new_string(page != nullptr ? page : ""));
    g_variant_builder_add(&arguments, "{sv}", "limit", g_variant_new_int32(pagesaves::kMaxMovieHosts));
    const std::shared_ptr<ScriptRun> run =
        runScript(view, pagesaves::kMovieHostsScript, g_variant_builder_end(&arguments));
    if (run == nullptr || !jsc_value_is_array(run->value)) return false;
    JSCValue* length = jsc_value_object_get_property(run->value, "length");
    const gint32 count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (gint32 i = 0; i < count && i < pagesaves::kMaxMovieHosts; ++i) {
        JSCValue* host = jsc_value_object_get_property_at_index(run->value, static_cast<guint>(i));
        if (jsc_value_is_string(host)) {
            gchar* text = jsc_value_to_string(host);
            hosts.emplace_back(text);
            g_free(text);
        }
        g_object_unref(host);
    }
    return true;
}

bool GtkPlatform::browserReadStorage(Handle browser,
                                     std::vector<std::pair<std::string, std::string>>& items) {
    items.clear();
    WebKitWebView* view = viewOf(*b_, browser);
    if (view == nullptr) return false;
    const std::shared_ptr<ScriptRun> run = runScript(view, kReadScript, nullptr);
    if (run == nullptr || !jsc_value_is_array(run->value)) return false;
    JSCValue* length = jsc_value_object_get_property(run->value, "length");
    const gint32 count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (gint32 i = 0; i + 1 < count; i += 2) {
        JSCValue* key = jsc_value_object_get_property_at_index(run->value, static_cast<guint>(i));
        JSCValue* value = jsc_value_object_get_property_at_index(run->value, static_cast<guint>(i + 1));
        if (jsc_value_is_string(key) && jsc_value_is_string(value)) {
            gchar* k = jsc_value_to_string(key);
            gchar* v = jsc_value_to_string(value);
            items.emplace_back(k, v);
            g_free(k);
            g_free(v);
        }
        g_object_unref(key);
        g_object_unref(value);
    }
    return true;
}

bool GtkPlatform::browserWriteStorage(Handle browser,
                                      const std::vector<std::pair<std::string, std::string>>& items) {
    WebKitWebView* view = viewOf(*b_, browser);
    if (view == nullptr) return false;
    // The engine hands a script dictionaries and strings, not arrays: the
    // items go as two dictionaries by their index.
    GVariantBuilder keys;
    GVariantBuilder values;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
    gint32 index = 0;
    for (const auto& item : items) {
        // A page's storage holds text; a name that is not UTF-8 cannot be a key there.
        if (!g_utf8_validate(item.first.data(), static_cast<gssize>(item.first.size()), nullptr) ||
            !g_utf8_validate(item.second.data(), static_cast<gssize>(item.second.size()), nullptr)) {
            g_variant_builder_clear(&keys);
            g_variant_builder_clear(&values);
            return false;
        }
        const std::string name = std::to_string(index++);
        g_variant_builder_add(&keys, "{sv}", name.c_str(), g_variant_new_string(item.first.c_str()));
        g_variant_builder_add(&values, "{sv}", name.c_str(), g_variant_new_string(item.second.c_str()));
    }
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "keys", g_variant_builder_end(&keys));
    g_variant_builder_add(&arguments, "{sv}", "values", g_variant_builder_end(&values));
    g_variant_builder_add(&arguments, "{sv}", "count", g_variant_new_int32(index));
    const std::string writeScript = std::string(pagesaves::kStopPlayersScript) + kWriteItemsScript;
    const std::shared_ptr<ScriptRun> run =
        runScript(view, writeScript.c_str(), g_variant_builder_end(&arguments));
    return run != nullptr && jsc_value_is_number(run->value) &&
           jsc_value_to_int32(run->value) == static_cast<gint32>(items.size());
}

}  // namespace wgs
