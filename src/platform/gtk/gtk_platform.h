// The platform on Linux: GTK 3 windows, menus, dialogs and timers, WebKitGTK
// for the browser pane, GIO for the default browser, systemd-logind for power.
//
// What this backend does (each line names the files that do it):
//  [x] Top-level windows with the outer frame the program speaks of: the
//      frame's thickness comes from the window manager (_NET_FRAME_EXTENTS,
//      asked for before the first map where the manager offers
//      _NET_REQUEST_FRAME_EXTENTS); without a window manager it is 0
//      (gtk_windows.cpp, x11_frames.cpp).
//  [x] Moves and resizes reported at once with the requested values, and again
//      only if X or the window manager settles somewhere else (gtk_windows.cpp).
//  [x] Minimized is X's iconic state; the rectangle keeps the normal frame
//      (gtk_windows.cpp).
//  [x] Menu bars with keys shown as GTK accelerator labels; the keys themselves
//      reach the program through onKey, whichever widget has the focus
//      (gtk_menus.cpp); timers and posted callbacks (gtk_loop.cpp).
//  [x] Edit boxes with the integer filter for typed and input-method text
//      (a paste is never filtered), labels, buttons (Space clicks, Enter does
//      not) (gtk_controls.cpp).
//  [x] The address prompt and message boxes; the visual style as style
//      sheets (gtk_dialogs.cpp).
//  [x] The browser pane on WebKitGTK 4.1, silent: no dialogs, permission or
//      authentication prompts (gtk_browser.cpp); the engine's context and
//      the pane as a control (gtk_engine.cpp).
//  [x] Flash through the Ruffle emulator, loaded into a frame only where
//      Flash content appears, with the watchdog's fallback to the canvas
//      renderer and the player's full renderer (flash/flash_emulation.cpp);
//      movies' sockets through the program's WebSocket bridge under Flash
//      Player's socket policy rule, a wish told by the engine's Origin
//      (flash/socket_bridge.cpp, flash/socket_permission.cpp,
//      flash/view_sockets.cpp); movies' loads from other hosts through the
//      program's route under their crossdomain.xml, within bounds of loads,
//      bytes and time (flash/movie_loads.cpp, flash/movie_fetch.cpp,
//      flash/route_body.cpp); local games from their folder, for their own
//      documents only (flash/local_game_scheme.cpp, flash/local_games.cpp).
//  [x] A game's saves exported and imported as the stand-alone player's
//      files, the page's storage read and written in a script world of the
//      program's own, only the saves of the hosts the page shows
//      (gtk_saves.cpp).
//  [x] A page's new windows open in windows of the program for http:, https:
//      and about:blank (gtk_popups.cpp); no navigation of a page reaches a
//      handler of the system (page_policy.cpp).
//  [x] Downloads ask where to save first; a cancel writes nothing
//      (gtk_downloads.cpp).
//  [x] A dead web process or an unreachable server does not end the game:
//      the pane reloads or retries with back-off, our own page showing
//      meanwhile (gtk_recovery.cpp).
//  [x] Offline panes through a content filter that blocks network schemes
//      (WebKitGTK has no cache-only mode) (gtk_browser.cpp).
//  [x] Fullscreen (F11, or the page's own request) on the monitor the window
//      is on (gtk_windows.cpp, gtk_browser.cpp); the whole page's zoom; mute
//      (gtk_browser.cpp).
//  [x] Power through systemd-logind, and its inhibitor lock against idle sleep
//      once a power-off is armed (logind_shutdown.cpp); the working-set trim
//      as malloc_trim (gtk_platform.cpp); the limit of open files raised to
//      the hard limit at start, so that a page's connections leave room for
//      yxq.ini (gtk_platform.cpp).
//  [x] Where the program was started from: its arguments after GTK's, the
//      current, home and configuration folders; a game folder's own web data
//      (cookies, storage, cache) in an engine context of its own
//      (gtk_places.cpp, gtk_engine.cpp).
//  [x] Launchers: the user's applications and desktop folders, the page's
//      icon fetched and decoded within bounds when a launcher is made, and
//      the program's own, as PNG (gtk_launchers.cpp, page_icon.cpp).
// What it does not do:
//  [ ] Windows of other programs are never found: no shell owner window
//      (gtk_platform.cpp).
//  [ ] A disabled window keeps its look; only its input is dropped (gtk_loop.cpp).
//  [ ] X11 only (under Wayland it runs on Xwayland).
//
// Call gtk_init (on X11) before constructing it. Everything runs on the GTK
// main thread; one GtkPlatform exists at a time.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gpu_probe.h"
#include "platform/gtk/logind_shutdown.h"
#include "platform/platform.h"

namespace wgs {

namespace gtkbackend {
struct Backend;
}

class GtkPlatform : public Platform {
public:
    // Prepares the process for GTK and the engine and opens the display; false,
    // with a line on stderr, where there is none. Called once, before the
    // platform is made.
    static bool openDisplay(int* argc, char*** argv);

    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    void setEventSink(PlatformEvents* sink) override;

    bool initializeEngine() override;
    void shutdownEngine() override;
    std::string modulePath() override;
    PathStyle pathStyle() override { return PathStyle{'/', false}; }
    bool setCurrentDirectory(const std::string& path) override;
    [[noreturn]] void exitProcess(int code) override;

    ReadResult readFile(const std::string& path, std::string& bytes) override;
    bool replaceFile(const std::string& path, const std::string& bytes) override;
    std::unique_ptr<FileLock> lockFile(const std::string& path, int timeoutMs) override;

    std::int64_t calendarSeconds() override;
    bool localFields(std::int64_t calendarSeconds, CalendarFields& out) override;

    Rect primaryScreen() override;
    std::vector<Rect> monitors() override;

    Handle createTopLevel(const TopLevelStyle& style) override;
    void destroyWindow(Handle windowOrControl) override;
    void showWindow(Handle window, ShowCommand command) override;
    ShowState showState(Handle window) override;
    bool isWindowVisible(Handle windowOrControl) override;
    void activateWindow(Handle window) override;
    void enableWindow(Handle window, bool enabled) override;
    bool isWindowEnabled(Handle window) override;
    void setWindowCaption(Handle window, const std::string& caption) override;
    void setMenuBar(Handle window, const std::vector<MenuNode>& menu) override;
    void setFullscreen(Handle window, bool fullscreen) override;
    bool isFullscreen(Handle window) override;

    Rect windowRect(Handle windowOrControl) override;
    Size clientSize(Handle window) override;
    void moveWindow(Handle windowOrControl, int left, int top) override;
    void resizeWindow(Handle windowOrControl, int width, int height) override;

    Handle createControl(Handle window, const ControlStyle& style) override;
    void showControl(Handle control, bool visible) override;
    void setControlText(Handle control, const std::string& text) override;
    std::string controlText(Handle control) override;
    void setFocus(Handle control) override;
    Handle focusedControl() override;
    void editSelection(Handle edit, int& start, int& end) override;
    void setEditSelection(Handle edit, int start, int end) override;
    void clickButton(Handle button) override;

    Handle startTimer(Handle window, int periodMs) override;
    void stopTimer(Handle timer) override;

    void pumpOne() override;
    void pumpPending() override;
    void post(std::function<void()> callback) override;

    void messageBox(const MessageBoxRequest& request) override;
    bool promptText(Handle owner, const std::string& prompt, const std::string& initial,
                    std::string& result) override;
    bool setVisualStyle(int style) override;

    Handle createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) override;
    void browserNavigate(Handle browser, const std::string& address) override;
    std::string browserLocation(Handle browser) override;
    void browserReload(Handle browser) override;
    void browserSetZoom(Handle browser, int percent) override;
    int browserZoom(Handle browser) override;
    void browserSetMuted(Handle browser, bool muted) override;
    bool browserMuted(Handle browser) override;
    bool offersFullFlashRenderer() override;
    void browserSetFullFlashRenderer(Handle browser, bool full) override;
    bool browserFullFlashRenderer(Handle browser) override;

    Handle findTopLevelWindow(const std::string& title) override;
    void shellOpen(Handle owner, const std::string& address) override;

    Handle loadLibrary(const std::string& name) override;
    void* libraryFunction(Handle library, const std::string& name) override;
    void freeLibrary(Handle library) override;
    void callWorkingSetTrim(void* function) override;

    ShutdownApi& shutdownApi() override { return shutdown_; }
    void keepAwake(const std::string& why) override;

    StartInfo startInfo() override;
    bool folderExists(const std::string& path) override;
    bool makeFolders(const std::string& path) override;
    void useWebDataFolder(const std::string& path) override;
    LauncherFolders launcherFolders() override;
    std::string textToUtf8(const std::string& text) override;
    bool browserIconPng(Handle browser, std::string& png) override;
    std::string programIconPng() override;
    bool makeExecutable(const std::string& path) override;
    bool canMoveGameSaves() override;
    bool chooseFolder(Handle owner, const std::string& title, std::string& path) override;
    bool askYesNo(const MessageBoxRequest& request) override;
    bool listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) override;
    BoundedRead readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) override;
    bool browserMovieHosts(Handle browser, std::vector<std::string>& hosts) override;
    bool browserReadStorage(Handle browser, std::vector<std::pair<std::string, std::string>>& items) override;
    bool browserWriteStorage(Handle browser,
                             const std::vector<std::pair<std::string, std::string>>& items) override;

    // For tests of the backend itself: the GTK widget behind a handle.
    GtkWidget* widgetOf(Handle handle) const;
    // True when the browser engine composites on the GPU (decided once).
    bool acceleratedCompositing() const;

private:
    std::unique_ptr<gtkbackend::Backend> b_;
    gtkbackend::LogindShutdownApi shutdown_;
};

}  // namespace wgs
