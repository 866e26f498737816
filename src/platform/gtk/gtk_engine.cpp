// The web engine: its context, set up once, and the browser pane as a control
// of a window.
#include <cstdio>
#include <memory>

#include "platform/gtk/flash/flash_emulation.h"
#include "platform/gtk/flash/local_game_scheme.h"
#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/page_closing.h"

namespace wgs {

using gtkbackend::Control;
using gtkbackend::GtkBrowser;

namespace {

GtkBrowser* browserOf(gtkbackend::Backend& b, Handle handle) {
    Control* c = b.control(handle);
    return c != nullptr ? c->browser.get() : nullptr;
}

// Whether bubblewrap can make a sandbox on this machine: the engine's web
// processes would not start in one it cannot make.
bool sandboxRuns() {
    gchar* bwrap = g_find_program_in_path("bwrap");
    gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
    bool runs = bwrap != nullptr && proxy != nullptr;
    if (runs) {
        const gchar* argv[] = {
            bwrap,           "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
            "--unshare-pid", "--die-with-parent", "true", nullptr};
        gint status = 0;
        GError* error = nullptr;
        runs = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                            nullptr, nullptr, nullptr, &status, &error) &&
               g_spawn_check_wait_status(status, &error);
        if (!runs) gtkbackend::reportError("bubblewrap cannot make a sandbox here", error);
    }
    g_free(bwrap);
    g_free(proxy);
    return runs;
}

}  // namespace

namespace gtkbackend {

void keepCookies(WebKitWebContext* context, const std::string& folder) {
    gchar* file = g_build_filename(folder.c_str(), "cookies.sqlite", nullptr);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        std::fprintf(stderr, "webgame-shell: cannot make %s; cookies last until the program ends\n",
                     folder.c_str());
    } else {
        WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
        webkit_cookie_manager_set_persistent_storage(cookies, file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_free(file);
}

void sandboxWebProcesses(WebKitWebContext* context) {
    // The web processes see only what the engine binds into their sandbox:
    // local games are read by this process (the local-game scheme), and the
    // engine binds its own data and cache folders itself.
    if (sandboxRuns()) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
    } else {
        std::fprintf(stderr, "webgame-shell: the web engine runs without its sandbox on this machine\n");
    }
}

}  // namespace gtkbackend

bool GtkPlatform::initializeEngine() {
    if (b_->engineReady) return true;
    b_->accelerated = gpuCompositingPays();
    WebKitWebContext* context = gtkbackend::makeContext(*b_);
    // Before any web process starts.
    gtkbackend::sandboxWebProcesses(context);
    // Logins last: cookies are kept on the disk in the program's data folder
    // (or the game folder's), beside the engine's local storage and IndexedDB.
    gchar* usual = g_build_filename(g_get_user_data_dir(), "webgame-shell", nullptr);
    gtkbackend::keepCookies(context, b_->webDataFolder.empty() ? std::string(usual) : b_->webDataFolder);
    g_free(usual);
    // No favicon database: it would decode every icon a page names, at the
    // size the page chose, in this process. A launcher's icon is fetched
    // when the player makes one (page_icon.h).
    // One game in one view: no back/forward page cache and a small memory
    // cache; the disk cache still serves a reloaded game its assets.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // Games on the disk are served from their folder, whether Flash plays or not.
    flash::LocalGameScheme::enable(context);
    // Flash content plays through an emulator that every frame loads when it
    // holds Flash. Without a GPU, its canvas renderer draws a moving movie for
    // a third of the CPU its WebGL renderers take on software GL, and keeps
    // the movie's frame rate where they drop frames; with a GPU, WebGL.
    // Neither draws filters; the full renderer, which does, costs about three
    // times the canvas renderer on software GL (bench/renderers.sh), so it is
    // the player's choice (useFullRenderer).
    flash::FlashOptions flashOptions;
    flashOptions.preferredRenderer = b_->accelerated ? "webgl" : "canvas";
    flash::FlashEmulation::enable(context, flashOptions);
    gtkbackend::askBeforeDownloads(context);
    b_->engineReady = true;
    return true;
}

void GtkPlatform::shutdownEngine() {
    // The pages of the panes that went unload before the program ends, so
    // that a game's last saves are written. The program's posted callbacks
    // wait meanwhile: it is past its loop, and they never ran there.
    std::deque<std::function<void()>> posted;
    posted.swap(b_->posted);
    gtkbackend::finishUnloading(gtkbackend::kPageUnloadBudgetMs);
    posted.swap(b_->posted);
    for (auto& callback : posted) b_->posted.push_back(std::move(callback));
    b_->engineReady = false;
}

Handle GtkPlatform::createBrowser(Handle windowHandle, const Rect& rect, const BrowserSettings& settings) {
    if (b_->window(windowHandle) == nullptr) return 0;
    initializeEngine();
    GtkBrowser::Options options;
    options.settings = settings;
    options.context = b_->context;
    options.acceleratedCompositing = b_->accelerated;
    options.flash = flash::FlashEmulation::of(options.context);
    options.localGames = flash::LocalGameScheme::enable(options.context);
    // The page's own fullscreen takes the whole window with it, and back.
    options.fullscreenRequested = [this, windowHandle](bool on) { setFullscreen(windowHandle, on); };

    auto c = std::make_unique<Control>();
    c->handle = b_->newHandle();
    c->window = windowHandle;
    c->kind = Control::Kind::Browser;
    c->rect = rect;
    c->browser = std::make_unique<GtkBrowser>(options);
    c->widget = c->browser->widget();
    gtkbackend::watchFocus(c->widget, c->handle);
    gtkbackend::watchWheel(c->widget, windowHandle);
    gtkbackend::placeControl(*b_, *c);
    gtk_widget_show(c->widget);
    const Handle h = c->handle;
    b_->controls[h] = std::move(c);
    return h;
}

void GtkPlatform::browserNavigate(Handle handle, const std::string& address) {
    if (GtkBrowser* browser = browserOf(*b_, handle)) browser->navigate(gtkbackend::gbkToUtf8(address));
}

std::string GtkPlatform::browserLocation(Handle handle) {
    GtkBrowser* browser = browserOf(*b_, handle);
    return browser != nullptr ? gtkbackend::utf8ToGbk(browser->location()) : std::string();
}

void GtkPlatform::browserReload(Handle handle) {
    if (GtkBrowser* browser = browserOf(*b_, handle)) browser->reload();
}

void GtkPlatform::browserSetZoom(Handle handle, int percent) {
    if (GtkBrowser* browser = browserOf(*b_, handle)) browser->setZoom(percent);
}

int GtkPlatform::browserZoom(Handle handle) {
    GtkBrowser* browser = browserOf(*b_, handle);
    return browser != nullptr ? browser->zoom() : 100;
}

void GtkPlatform::browserSetMuted(Handle handle, bool muted) {
    if (GtkBrowser* browser = browserOf(*b_, handle)) browser->setMuted(muted);
}

bool GtkPlatform::browserMuted(Handle handle) {
    GtkBrowser* browser = browserOf(*b_, handle);
    return browser != nullptr && browser->muted();
}

bool GtkPlatform::offersFullFlashRenderer() {
    // Every renderer the emulator has is there wherever the emulator is; the
    // usual one leaves out filters (the canvas renderer without a GPU, the
    // older WebGL renderer with one).
    return !flash::findAssetDirectory().empty();
}

void GtkPlatform::browserSetFullFlashRenderer(Handle handle, bool full) {
    if (GtkBrowser* browser = browserOf(*b_, handle)) flash::useFullRenderer(browser->view(), full);
}

bool GtkPlatform::browserFullFlashRenderer(Handle handle) {
    GtkBrowser* browser = browserOf(*b_, handle);
    return browser != nullptr && flash::usesFullRenderer(browser->view());
}

}  // namespace wgs
