// Launchers of the user's: where they go, the page's icon as PNG, and the
// program's own icon.
#include <sys/stat.h>

#include <string>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/page_icon.h"
#include "platform/gtk/program_icon.h"

namespace wgs {

LauncherFolders GtkPlatform::launcherFolders() {
    LauncherFolders folders;
    gchar* applications = g_build_filename(g_get_user_data_dir(), "applications", nullptr);
    folders.applications = applications;
    g_free(applications);
    // GLib names $HOME/Desktop when the user's folders do not say; only a
    // folder that is there and is not the home folder itself is a desktop.
    const gchar* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (desktop != nullptr && g_file_test(desktop, G_FILE_TEST_IS_DIR) &&
        std::string(desktop) != g_get_home_dir())
        folders.desktop = desktop;
    return folders;
}

std::string GtkPlatform::textToUtf8(const std::string& text) {
    return gtkbackend::gbkToUtf8(text);
}

bool GtkPlatform::browserIconPng(Handle handle, std::string& png) {
    png.clear();
    gtkbackend::Control* c = b_->control(handle);
    if (c == nullptr || c->browser == nullptr) return false;
    return gtkbackend::fetchPageIcon(c->browser->view(), !c->browser->offline(), png);
}

std::string GtkPlatform::programIconPng() {
    return std::string(reinterpret_cast<const char*>(gtkbackend::embedded::kProgramIcon),
                       sizeof gtkbackend::embedded::kProgramIcon);
}

bool GtkPlatform::makeExecutable(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    return chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

}  // namespace wgs
