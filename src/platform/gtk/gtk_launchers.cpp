// Launchers of the user's: where they go, the page's icon as PNG, and the
// program's own icon.
#include <cairo.h>
#include <sys/stat.h>

#include <string>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/program_icon.h"

namespace wgs {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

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
    cairo_surface_t* icon = webkit_web_view_get_favicon(c->browser->view());
    if (icon == nullptr) return false;
    // The engine's icon is drawn onto an image of its own size, whatever surface it came as.
    int width = 0, height = 0;
    if (cairo_surface_get_type(icon) == CAIRO_SURFACE_TYPE_IMAGE) {
        width = cairo_image_surface_get_width(icon);
        height = cairo_image_surface_get_height(icon);
    }
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024) return false;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png_stream(image, appendBytes, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    if (!written) png.clear();
    return written;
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
