// Where the program was started from and where it keeps its files: the
// arguments GTK left, the current, home and configuration folders, and the
// web engine's context with its data in a game folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace wgs {

namespace gtkbackend {

namespace {
std::vector<std::string> g_arguments;
}

void keepArguments(int argc, char** argv) {
    g_arguments.clear();
    for (int i = 1; i < argc; ++i) g_arguments.emplace_back(argv[i]);
}

WebKitWebContext* makeContext(Backend& b) {
    if (b.context != nullptr) return b.context;
    if (b.webDataFolder.empty()) {
        b.context = webkit_web_context_get_default();
        return b.context;
    }
    // Everything the engine keeps for pages, cache included, under the game's
    // own folder: a second game folder is a second set of logins.
    gchar* cache = g_build_filename(b.webDataFolder.c_str(), "cache", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", b.webDataFolder.c_str(), "base-cache-directory", cache, nullptr);
    g_free(cache);
    b.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return b.context;
}

}  // namespace gtkbackend

StartInfo GtkPlatform::startInfo() {
    StartInfo start;
    start.arguments = gtkbackend::g_arguments;
    gchar* current = g_get_current_dir();
    start.workingFolder = current;
    g_free(current);
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) start.configHome = config;
    // HOME when set, else the user's entry in the password database.
    start.home = g_get_home_dir();
    return start;
}

bool GtkPlatform::folderExists(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

bool GtkPlatform::makeFolders(const std::string& path) {
    return g_mkdir_with_parents(path.c_str(), 0700) == 0 && folderExists(path);
}

void GtkPlatform::useWebDataFolder(const std::string& path) {
    if (b_->context == nullptr) b_->webDataFolder = path;
}

}  // namespace wgs
