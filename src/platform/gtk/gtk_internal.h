// What the files of the GTK backend share, and nothing outside it includes:
// the records behind the handles, the backend's state, and the few functions
// one room of the backend offers the others.
//
// The rooms:
//   gtk_platform.cpp   lifetime, process, files, clock, screens, shell, libraries
//   gtk_loop.cpp       the event filter, posted callbacks, pumping, timers
//   gtk_windows.cpp    top-level windows: frames, geometry and its settling, show states
//   gtk_menus.cpp      menu bars and key translation
//   gtk_controls.cpp   edit boxes (with the integer filter), labels, buttons, focus
//   gtk_dialogs.cpp    message box, address prompt, the style sheets
//   gtk_engine.cpp     the web engine's context and the pane as a control
//   gtk_browser.cpp    the browser pane: one web view with its settings and policies
//   gtk_popups.cpp     windows a page opens, kept in the program
//   gtk_downloads.cpp  a download asks where to save, or writes nothing
//   gtk_recovery.cpp   a dead web process or an outage does not end the game
//   page_closing.cpp   a pane's page unloads before its view goes, and before the end
//   page_policy.cpp    where a page may go and which windows it may open
//   gpu_probe.cpp      whether compositing on the GPU pays
//   gtk_places.cpp     the start's arguments and folders, the web data folder
//   gtk_launchers.cpp  launcher folders, the page's and the program's icons
//   page_icon.cpp      the page's icon, found, fetched and decoded within bounds
//   gtk_saves.cpp      a game's saves: the page's storage, the folder chooser, the question
//   client_area.cpp    a window's client area, its children at exact rectangles
//   x11_frames.cpp     what the window manager says of a window's frame
//   gbk.cpp            the program's texts (GBK) and GTK's UTF-8
//   logind_shutdown.cpp power-off and the idle-sleep inhibitor through systemd-logind
//   flash/             Flash through the emulator (flash_emulation.cpp: the frame script,
//                      its watchdog and the renderer; local_game_scheme.cpp, local_games.cpp,
//                      scheme_response.cpp: local games and the program's schemes;
//                      socket_bridge.cpp, socket_permission.cpp, view_sockets.cpp: movies'
//                      sockets; movie_loads.cpp, movie_fetch.cpp, route_body.cpp: the route
//                      of movies' loads from other hosts)
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/report_error.h"

namespace wgs::gtkbackend {

class GtkBrowser;

struct Window {
    Handle handle = 0;
    GtkWidget* widget = nullptr;  // the GtkWindow
    GtkWidget* box = nullptr;     // menu bar above the client area
    GtkWidget* menuBar = nullptr;
    GtkWidget* client = nullptr;
    GtkCssProvider* background = nullptr;
    TopLevelStyle style;
    bool enabled = true;
    bool dying = false;
    bool mapped = false;
    ShowState state = ShowState::Normal;
    // The outer frame as the program has been told it.
    Rect rect;
    // The outer frame the program (or, after a drag, the user) chose last; kept
    // while the frame's thickness becomes known or changes.
    Rect target;
    // The outer frame as X last reported it.
    Rect actual;
    bool haveActual = false;
    // Frame thickness: left, right, top, bottom.
    int frame[4] = {0, 0, 0, 0};
    // A move or resize is on its way through X and the window manager.
    bool awaiting = false;
    guint settleTimer = 0;
    // Covering its monitor: rect and target keep the frame from before.
    bool fullscreen = false;
};

struct Control {
    enum class Kind { Edit, Label, Button, Browser };
    Handle handle = 0;
    Handle window = 0;
    Kind kind = Kind::Label;
    GtkWidget* widget = nullptr;
    Rect rect;
    std::string text;  // GBK caption of a label or button
    bool suppressChanged = false;
    // An edit box: the text about to be inserted comes from a paste, which is
    // never filtered.
    bool pasting = false;
    std::unique_ptr<GtkBrowser> browser;  // Kind::Browser
    Control();
    ~Control();
};

struct Timer {
    Handle handle = 0;
    Handle window = 0;
    guint source = 0;
};

// The style sheets every window's controls are drawn with.
struct Styles {
    GtkCssProvider* base = nullptr;     // compact metrics for the designed pixel sizes
    GtkCssProvider* classic = nullptr;  // the flat look while the visual style is off
    bool visualStyleOn = false;
};

// The backend's state. The C callbacks of GTK reach it through instance().
struct Backend {
    explicit Backend(GtkPlatform& owner) : platform(owner) {}

    GtkPlatform& platform;
    PlatformEvents* sink = nullptr;
    Handle nextHandle = 1;
    std::map<Handle, std::unique_ptr<Window>> windows;
    std::map<Handle, std::unique_ptr<Control>> controls;
    std::map<Handle, std::unique_ptr<Timer>> timers;
    std::set<Handle> libraries;
    std::vector<Handle> showOrder;  // top-level windows, the most recently shown last
    Handle focused = 0;

    std::deque<std::function<void()>> posted;
    GSource* postSource = nullptr;

    Styles styles;
    bool accelerated = false;
    bool engineReady = false;
    // The engine's context: the default one, or one whose data is under webDataFolder.
    WebKitWebContext* context = nullptr;
    std::string webDataFolder;
    // What the working-set trim knows of this process's memory.
    struct Trim {
        Trim() = default;
        Trim(const Trim&) = delete;
        Trim& operator=(const Trim&) = delete;
        ~Trim();
        int statm = -1;      // /proc/self/statm, kept open
        long resident = -1;  // pages resident when it last moved (or after the last trim)
        gint64 movedAt = 0;
        gint64 trimmedAt = 0;
    } trim;

    Window* window(Handle handle) const;
    Control* control(Handle handle) const;
    Handle newHandle() { return nextHandle++; }
    // A control whose window is still there and not being destroyed.
    bool live(const Control* control) const;
};

// The one backend of the process, or null while none exists.
Backend* instance();

inline gpointer toData(Handle h) {
    return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(h));
}
inline Handle fromData(gpointer p) {
    return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(p));
}

// ---- gtk_loop.cpp
void installLoop(Backend& b);
void removeLoop(Backend& b);
// Marks the window's GDK window as ours, so that the event filter finds it.
void tagToplevel(Window& w);
void forgetTimersOf(Backend& b, Handle window);

// ---- gtk_windows.cpp
// The shown, enabled window the user worked in last, other than `except`.
Window* lastShownEnabled(Backend& b, const Window* except);
// Makes the outer frame at least as large as the window's content needs.
void fitMinimumSize(Backend& b, Window& w);

// ---- gtk_menus.cpp
// The program's name of a key event; false for keys the program does not handle.
bool translateKey(const GdkEventKey* event, KeyStroke& key);
void connectKeys(Window& w);
// Reports the mouse wheel over the widget as keys of `window` (Ctrl with the
// wheel zooms); what the program leaves alone scrolls as usual.
void watchWheel(GtkWidget* widget, Handle window);

// ---- gtk_controls.cpp
void destroyControl(Backend& b, Handle handle);
// Places a control's widget at its rectangle in its window's client area.
void placeControl(Backend& b, Control& c);
// Reports the widget's focus changes as those of the control.
void watchFocus(GtkWidget* widget, Handle control);
// The browser panes of a window: filling its client area of `width` x
// `height` (fullscreen), or back at their own rectangles (width 0).
void fillWithBrowsers(Backend& b, Handle window, int width, int height);

// ---- gtk_dialogs.cpp
void installStyles(Styles& styles);
void removeStyles(Styles& styles);

// ---- gtk_downloads.cpp
// Every download a page of the context starts asks the user first.
void askBeforeDownloads(WebKitWebContext* context);

// ---- gtk_engine.cpp
// The web engine's sandbox, where this machine can run it.
void sandboxWebProcesses(WebKitWebContext* context);
// Cookies on the disk (cookies.sqlite in `folder`), so that logins last.
void keepCookies(WebKitWebContext* context, const std::string& folder);

// ---- gtk_places.cpp
// The program's arguments after GTK took its own, kept for startInfo.
void keepArguments(int argc, char** argv);
// The engine's context for the backend: its data in the web data folder when
// there is one, else the default context.
WebKitWebContext* makeContext(Backend& b);

}  // namespace wgs::gtkbackend
