// Drives the GTK backend's operations directly, under a real X server, and
// checks what X, GTK and WebKit did. Run by tests/suites/gtk.sh under Xvfb,
// once without a window manager and once under openbox.
//
//   wgs_gtk_backend_check [--wm] [--only NAME]   window, control, browser and dialog checks
//   wgs_gtk_backend_check --shutdown MODE        one shutdown-table call against logind
//
// xdotool plays the user; a small HTTP server inside the check counts the
// engine's requests; WGS_FAKE_BROWSER_LOG names the file the fake default
// browser (installed by the suite) appends the addresses it was given to.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_platform.h"

// After the program's headers: Xlib's macros (None, ...) would break them.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace wgs;

namespace {

// Counts every failed CHECK across all checks; runChecks prints it at the end and turns any
// non-zero count into exit status 1.
int g_failures = 0;
// Set by --wm. It adds xdotool windowactivate to focusWindow and enables the dialog, minimize and
// owned-window checks, which need a window manager.
bool g_wm = false;

// A failed condition is counted and printed with file, line, the condition's text and a
// printf-style message, and the run goes on. The do/while(0) makes it a single statement, so it
// can sit under an unbraced if. The macro needs at least a format string after the condition.
#define CHECK(cond, ...)                                                         \
    do {                                                                         \
        if (!(cond)) {                                                           \
            ++g_failures;                                                        \
            std::fprintf(stderr, "FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                   \
            std::fprintf(stderr, "\n");                                          \
        }                                                                        \
    } while (0)

// Formats a rectangle as "left,top widthxheight" for failure messages; {50,50,900,660} becomes
// "50,50 900x660". Four ints fit easily in 80 bytes.
std::string rectText(const Rect& r) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d,%d %dx%d", r.left, r.top, r.width, r.height);
    return buf;
}

// Everything the backend reports, as lines; some answers can be set.
struct Recorder : PlatformEvents {
    // One text line per reported event, in arrival order. Checks clear it before a step and then
    // count exact lines or prefixes.
    std::vector<std::string> log;
    // Read only inside move and resize reports, to snapshot windowRect. runChecks sets it before
    // any window exists.
    Platform* platform = nullptr;
    Handle watchedWindow = 0;
    // Lets a check see the rectangle a handler would read at the moment of the report, not after
    // later pumping.
    std::vector<Rect> rectsSeen;  // windowRect of watchedWindow inside each report
    // Keys that onKey reports as handled. Space and Enter are absent, so they fall through to the
    // focused widget; the Space-clicks-button check depends on this.
    std::map<Key, bool> consume = {{Key::F1, true}, {Key::F5, true}, {Key::Tab, true}};
    // onAcceptChar refuses exactly this character. The checks set it to 'x' around a step and back
    // to 0 afterwards.
    std::uint32_t rejectChar = 0;

    void add(const std::string& line) { log.push_back(line); }
    // Handles are logged as decimal text, so lines read like "close 7" and can be built the same
    // way in checks.
    static std::string h(Handle x) { return std::to_string(x); }

    void onCloseRequested(Handle w) override { add("close " + h(w)); }
    // Always agrees to end the session and logs nothing.
    bool onQueryEndSession(Handle) override { return true; }
    // Under a move report the rectangle is snapshotted only for the watched window, so other
    // windows' moves add no entries.
    void onMoved(Handle w) override {
        add("moved " + h(w));
        if (w == watchedWindow) rectsSeen.push_back(platform->windowRect(w));
    }
    void onResized(Handle w) override {
        add("resized " + h(w));
        if (w == watchedWindow) rectsSeen.push_back(platform->windowRect(w));
    }
    void onActivated(Handle w) override { add("activated " + h(w)); }
    void onMenuCommand(Handle w, int command) override {
        add("menu " + h(w) + " " + std::to_string(command));
    }
    void onTimer(Handle t) override { add("timer " + h(t)); }
    void onClicked(Handle c) override { add("clicked " + h(c)); }
    void onTextChanged(Handle c) override { add("text " + h(c)); }
    bool onAcceptChar(Handle c, std::uint32_t ch) override {
        add("char " + h(c) + " " + std::to_string(ch));
        return ch != rejectChar;
    }
    void onFocusGained(Handle c) override { add("focus+ " + h(c)); }
    void onFocusLost(Handle c) override { add("focus- " + h(c)); }
    // Turns the key into a short name for the log. F-keys are numbered from F1, so F5 gives
    // 5-1+1... that is, its offset from F1 plus one, "F5". Keys without a name (Return, KP_Enter)
    // all log as "other".
    bool onKey(Handle w, const KeyStroke& key) override {
        std::string name;
        if (key.key >= Key::F1 && key.key <= Key::F12) {
            name = "F" + std::to_string(static_cast<int>(key.key) - static_cast<int>(Key::F1) + 1);
        } else if (key.key == Key::Tab) {
            name = key.shift ? "Shift+Tab" : "Tab";
        } else if (key.key == Key::Char) {
            name = "char:" + std::to_string(key.ch);
        } else if (key.key == Key::Space) {
            name = "Space";
        } else {
            name = "other";
        }
        add("key " + h(w) + " " + name);
        // A key missing from the map counts as not consumed. This lets the backend pass it on to
        // the focused widget.
        auto it = consume.find(key.key);
        return it != consume.end() && it->second;
    }

    // Counts exact matches only, so "timer 3" does not match "timer 31".
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& l : log) n += l == line;
        return n;
    }
    // Counts lines that begin with the prefix; compare(0, n, prefix) is 0 only on such a match.
    // "timer" therefore counts every timer's ticks.
    int countPrefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : log) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Both the log and the rectangle snapshots start empty, so counts in a step cover only that
    // step.
    void clear() {
        log.clear();
        rectsSeen.clear();
    }
};

// Runs the default main context for a fixed time without blocking. When nothing was dispatched it
// sleeps 1 ms instead of spinning. The deadline is in microseconds: 300 ms is 300000 us.
void pumpFor(int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

// Tests the condition before each iteration, so a condition that already holds returns true
// without pumping. It returns false once the deadline passes; callers that ignore the result just
// go on after the wait.
bool pumpUntil(const std::function<bool()>& done, int ms) {
    const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Runs a command without blocking the loop and waits until it has ended.
bool runAsync(const std::string& command, int timeoutMs = 10000) {
    // Splits the command with shell quoting rules but runs no shell. A parse failure returns false
    // without starting anything.
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return false;
    GPid pid = 0;
    // DO_NOT_REAP_CHILD is needed for g_child_watch_add to receive the exit status. The child
    // watch then closes the pid.
    bool ok = g_spawn_async(nullptr, argv, nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                            nullptr, nullptr, &pid, nullptr);
    g_strfreev(argv);
    if (!ok) return false;
    bool ended = false;
    int status = 0;
    // The callback writes through pointers into this stack frame. On a timeout the watch is
    // removed before returning, so it cannot write into a frame that is gone.
    std::pair<bool*, int*> out(&ended, &status);
    const guint watch = g_child_watch_add(
        pid,
        [](GPid p, gint s, gpointer data) {
            auto* result = static_cast<std::pair<bool*, int*>*>(data);
            *result->first = true;
            *result->second = s;
            g_spawn_close_pid(p);
        },
        &out);
    // The loop keeps running while xdotool works. --sync waits on map and focus changes that this
    // process must itself handle.
    pumpUntil([&] { return ended; }, timeoutMs);
    if (!ended) g_source_remove(watch);
    // Succeeds only if the child ended in time and its wait status is a normal exit with code 0.
    return ended && g_spawn_check_wait_status(status, nullptr);
}

// The X id of the widget's GdkWindow. The widget must be realized, since gtk_widget_get_window has
// no window before that.
unsigned long xidOf(GtkWidget* widget) {
    return GDK_WINDOW_XID(gtk_widget_get_window(widget));
}

// The outer rectangle of a client window as X has it: its frame if a window
// manager reparented it, else the window itself.
Rect xOuterRect(GtkWidget* toplevel) {
    GdkDisplay* display = gdk_display_get_default();
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    // Errors are trapped so that a window vanishing during the walk reports a note instead of
    // ending the process.
    gdk_x11_display_error_trap_push(display);
    ::Window w = xidOf(toplevel);
    // Climbs parents until the next one is the root. Under a window manager: client, then frame,
    // then stop at the frame. Without one, the client itself is kept.
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    XWindowAttributes a;
    std::memset(&a, 0, sizeof a);
    XGetWindowAttributes(d, w, &a);
    if (gdk_x11_display_error_trap_pop(display) != 0)
        std::fprintf(stderr, "note: X error while reading a frame\n");
    // The window's parent is the root here, so x and y are root coordinates. The border is counted
    // on both sides of the width and height.
    return Rect{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// Sent straight to the client window with no event mask, so only the client receives it, as from a
// window manager's close box.
void sendDeleteRequest(GtkWidget* toplevel) {
    // What a close box does: WM_DELETE_WINDOW to the client.
    GdkDisplay* display = gdk_display_get_default();
    Display* d = GDK_DISPLAY_XDISPLAY(display);
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = xidOf(toplevel);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, xidOf(toplevel), False, NoEventMask, &e);
    XFlush(d);
}

// Reads one screen pixel through the root window. It takes the first three bytes as red, green and
// blue, and returns false when the pixel cannot be read.
bool rootPixel(int x, int y, guint8 rgb[3]) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (pb == nullptr) return false;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
    g_object_unref(pb);
    return true;
}

// A file that cannot be opened yields an empty string. Checks poll the fake browser's log before
// it exists this way.
std::string readAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ------------------------------------------------------------------ HTTP server

// A tiny HTTP/1.0 server on worker threads (the engine may open a connection
// long before it sends a request on it): serves pages from a table and counts
// the requests for each path.
struct HttpServer {
    GSocketService* service = nullptr;
    guint16 port = 0;
    // Guards pages and hitCount. Requests are handled on worker threads while the checks read and
    // write from the main thread.
    GMutex mutex;
    std::map<std::string, std::string> pages;
    std::map<std::string, int> hitCount;

    // Replaces any earlier body for the path. Later requests see it at once.
    void setPage(const std::string& path, const std::string& body) {
        g_mutex_lock(&mutex);
        pages[path] = body;
        g_mutex_unlock(&mutex);
    }
    // operator[] inserts a zero for a path never requested, so unseen paths report 0 hits.
    int hits(const std::string& path) {
        g_mutex_lock(&mutex);
        const int n = hitCount[path];
        g_mutex_unlock(&mutex);
        return n;
    }

    // The mutex is initialized before the service starts, since a connection may arrive as soon as
    // it does. Up to 8 worker threads serve connections.
    bool start() {
        g_mutex_init(&mutex);
        service = g_threaded_socket_service_new(8);
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        g_object_unref(loopback);
        GSocketAddress* effective = nullptr;
        const bool ok =
            g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr);
        g_object_unref(address);
        if (!ok) return false;
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
        g_object_unref(effective);
        // Each accepted connection runs this handler on a worker thread, passing the server as
        // data. The server object must outlive the service.
        g_signal_connect(service, "run", G_CALLBACK(onIncoming), this);
        g_socket_service_start(service);
        return true;
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Reads only up to the blank line that ends the headers and ignores any body. It sends one
    // reply, closes the connection and returns TRUE to stop further handlers.
    static gboolean onIncoming(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                               gpointer data) {
        auto* self = static_cast<HttpServer*>(data);
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
            // End of stream or an error stops reading. Whatever arrived so far is parsed.
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string path = "/";
        // The path is the text between the first two spaces of the request line: "GET /count
        // HTTP/1.1" gives "/count". A query string stays part of the path. A request line without
        // two spaces counts as "/".
        const size_t sp1 = request.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
        if (sp2 != std::string::npos) path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        g_mutex_lock(&self->mutex);
        // Every request is counted, including ones answered 404, before the page lookup. This is
        // how the offline check sees that nothing was requested.
        self->hitCount[path]++;
        auto it = self->pages.find(path);
        const bool found = it != self->pages.end();
        const std::string body = found ? it->second : "";
        g_mutex_unlock(&self->mutex);
        // no-store keeps the engine from answering a reload from its cache, so a reload must reach
        // the server again. Content-Length and an HTTP/1.0 close delimit the body.
        const std::string head = std::string(found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                                 "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        const std::string reply = head + body;
        g_output_stream_write_all(out, reply.data(), reply.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
    }
};

// ------------------------------------------------------------------ checks

struct Context {
    // References to runChecks' locals, which outlive every check. The server is held by value and
    // started once in runChecks.
    GtkPlatform& platform;
    Recorder& rec;
    std::string dir;  // scratch folder with the test pages
    HttpServer http;
};

// Checks the text helpers on their own. Bytes that are invalid or cut off after a lead byte become
// U+FFFD (EF BF BD). Characters outside code page 936 and invalid UTF-8 become '?'. "&" becomes
// the GTK mnemonic "_", "&&" a literal "&", and a literal "_" is doubled.
void checkConversions() {
    using namespace gtkbackend;
    CHECK(gbkToUtf8("\xC3\xFB\xB3\xC6") == u8"名称", "GBK to UTF-8");
    CHECK(utf8ToGbk(u8"名称   V1.3") == "\xC3\xFB\xB3\xC6   V1.3", "UTF-8 to GBK");
    CHECK(gbkToUtf8("a\xFF"
                    "b") ==
              "a\xEF\xBF\xBD"
              "b",
          "an invalid byte becomes U+FFFD: %s",
          gbkToUtf8("a\xFF"
                    "b")
              .c_str());
    CHECK(gbkToUtf8("ab\xC3") == "ab\xEF\xBF\xBD", "a lead byte at the end");
    CHECK(utf8ToGbk("x\xE2\x98\x83y") == "x?y", "a snowman is not in code page 936");
    CHECK(utf8ToGbk("a\xFFz") == "a?z", "invalid UTF-8");
    CHECK(gbkToUtf8("\x80") == "\xE2\x82\xAC", "0x80 is the euro sign of code page 936");
    CHECK(windowsMnemonicsToGtk(u8"确认输入(&O)") == u8"确认输入(_O)", "mnemonic");
    CHECK(windowsMnemonicsToGtk("a&&b_c") == "a&b__c", "literal ampersand and underscore");
    CHECK(withUnixLineBreaks("a\r\n\r\nb") == "a\n\nb", "line breaks");
    // In "名a称" the two Chinese characters take two GBK bytes each: character 2 starts at GBK byte
    // 2+1 = 3, and the reverse maps 3 back to 2.
    CHECK(gbkOffsetOfChar(u8"名a称", 2) == 3, "GBK offset");
    CHECK(charOffsetOfGbk(u8"名a称", 3) == 2, "char offset");
}

void checkPostedAndTimers(Context& cx) {
    std::vector<int> order;
    // The callback posted from inside a callback must run after the ones already queued, yet
    // within the same pumpPending call: 1, 2, then 3.
    cx.platform.post([&] {
        order.push_back(1);
        cx.platform.post([&] { order.push_back(3); });
    });
    cx.platform.post([&] { order.push_back(2); });
    cx.platform.pumpPending();
    CHECK((order == std::vector<int>{1, 2, 3}), "posted callbacks run in the order posted (got %zu)",
          order.size());

    // pumpOne waits for the next thing and dispatches it.
    bool ran = false;
    // A plain GLib timeout proves pumpOne dispatches any source of the default context. The loop
    // gives up after 2 s.
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            return G_SOURCE_REMOVE;
        },
        &ran);
    const gint64 t0 = g_get_monotonic_time();
    while (!ran && g_get_monotonic_time() - t0 < 2000000) cx.platform.pumpOne();
    CHECK(ran, "pumpOne blocks until a source is ready");

    Handle w = cx.platform.createTopLevel(TopLevelStyle{});
    cx.rec.clear();
    const gint64 start = g_get_monotonic_time();
    // With a 200 ms period, 1.1 s holds 5 ticks. 3 to 6 allows scheduling slack, and the upper
    // bound shows late ticks are not made up in a burst.
    Handle t = cx.platform.startTimer(w, 200);
    CHECK(t != 0, "timer started");
    gint64 first = 0;
    pumpUntil(
        [&] {
            // Records when the first tick is seen. The tick must come at least 190000 us after the
            // start, one period less 10 ms.
            if (first == 0 && cx.rec.count("timer " + Recorder::h(t)) > 0) first = g_get_monotonic_time();
            return g_get_monotonic_time() - start > 1100000;
        },
        2000);
    const int ticks = cx.rec.count("timer " + Recorder::h(t));
    CHECK(first - start >= 190000, "the first tick comes one period after the start (%lld us)",
          static_cast<long long>(first - start));
    CHECK(ticks >= 3 && ticks <= 6, "about five ticks in 1.1 s (late ones are not made up), got %d", ticks);
    cx.platform.stopTimer(t);
    cx.rec.clear();
    pumpFor(450);
    CHECK(cx.rec.countPrefix("timer") == 0, "a stopped timer does not tick");
    // A zero period returns the 0 handle instead of a timer.
    CHECK(cx.platform.startTimer(w, 0) == 0, "a period of 0 starts nothing");
    Handle t2 = cx.platform.startTimer(w, 100);
    // t2 is still running when its window is destroyed. Three of its 100 ms periods then pass
    // without a tick.
    cx.platform.destroyWindow(w);
    cx.rec.clear();
    pumpFor(300);
    CHECK(cx.rec.count("timer " + Recorder::h(t2)) == 0, "a window's timers end with it");
}

// This process's resident memory in KiB.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, pages = 0;
    statm >> size >> pages;
    return pages * (sysconf(_SC_PAGESIZE) / 1024);
}

void checkLibraries(Context& cx) {
    Platform& p = cx.platform;
    // Only this one library name is known, matched without regard to case. Its handle exports one
    // function.
    Handle k = p.loadLibrary("Kernel32.dll");
    CHECK(k != 0, "Kernel32.dll loads");
    CHECK(p.loadLibrary("KERNEL32.DLL") != 0, "names are case-insensitive");
    CHECK(p.loadLibrary("User32.dll") == 0, "no other library loads");
    CHECK(p.libraryFunction(k, "SetProcessWorkingSetSize") != nullptr, "the trim is exported");
    CHECK(p.libraryFunction(k, "ExitProcess") == nullptr, "nothing else is");
    CHECK(p.libraryFunction(12345, "SetProcessWorkingSetSize") == nullptr,
          "an unknown handle exports nothing");
    // Memory a burst of work freed goes back to the system at the next trim,
    // not a minute later: 40 MiB in heap-sized blocks, freed but for a block
    // above them that keeps the heap from shrinking by itself.
    void* trim = p.libraryFunction(k, "SetProcessWorkingSetSize");
    // A first trim sets a baseline before the burst.
    p.callWorkingSetTrim(trim);
    std::vector<char*> blocks;
    // 641 blocks of 64 KiB. The first 640, exactly 40 MiB, are freed later, and resident memory
    // must drop by more than 30 MiB (30720 KiB) after the trim.
    for (int i = 0; i <= 640; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(64 * 1024)));
        std::memset(blocks.back(), 1, 64 * 1024);
    }
    // The last block stays allocated above the freed ones, so the heap top cannot shrink by
    // itself. Only the trim can return the memory beneath it.
    char* keep = blocks.back();  // the last block, highest in the heap
    blocks.pop_back();
    p.callWorkingSetTrim(trim);  // the burst is seen
    const long grown = residentKiB();
    for (char* block : blocks) std::free(block);
    p.callWorkingSetTrim(trim);
    const long after = residentKiB();
    CHECK(grown - after > 30 * 1024, "freed memory is given back at once: %ld KiB resident, then %ld KiB",
          grown, after);
    std::free(keep);
    // After freeLibrary the same handle exports nothing.
    p.freeLibrary(k);
    CHECK(p.libraryFunction(k, "SetProcessWorkingSetSize") == nullptr, "a freed library exports nothing");
    OsVersionInfo info;
    CHECK(p.shutdownApi().getVersionEx(info) && info.platformId == kVerPlatformWin32Nt, "NT platform id");
    CHECK(p.modulePath().find("wgs_gtk_backend_check") != std::string::npos, "module path %s",
          p.modulePath().c_str());
    CalendarFields f;
    // Time 0 falls in 1970 in UTC and east of it, and on the last day of 1969 west of UTC, so both
    // years pass.
    CHECK(p.localFields(0, f) && (f.year == 1970 || f.year == 1969), "local fields of the epoch");
}

// One top menu holding an item with F5 and command 101, a separator, a grayed item with command
// 102, and a submenu whose leaf has command 103. checkMenu finds these by label and expects these
// numbers.
std::vector<MenuNode> testMenu() {
    MenuNode file;
    file.text = "程序选项";
    MenuNode refresh;
    refresh.text = "刷新网页";
    refresh.keyName = "F5";
    refresh.command = 101;
    MenuNode sep;
    sep.separator = true;
    MenuNode gray;
    gray.text = "自动优化内存已启动";
    gray.grayed = true;
    gray.command = 102;
    MenuNode nested;
    nested.text = "造梦西游";
    MenuNode leaf;
    leaf.text = "造梦西游1";
    leaf.command = 103;
    nested.children.push_back(leaf);
    file.children = {refresh, sep, gray, nested};
    return {file};
}

// Depth-first search over a menu shell and its submenus. It returns the first item whose label
// text equals the given UTF-8 string exactly. The children list is freed; the widgets are not.
GtkWidget* findMenuItem(GtkWidget* shell, const char* utf8Label) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    GtkWidget* found = nullptr;
    for (GList* l = items; l != nullptr && found == nullptr; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        if (!GTK_IS_MENU_ITEM(item)) continue;
        const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        if (label != nullptr && std::strcmp(label, utf8Label) == 0) found = item;
        GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (found == nullptr && sub != nullptr) found = findMenuItem(sub, utf8Label);
    }
    g_list_free(items);
    return found;
}

// The last child of a top-level window's box that is (or is not) a menu bar:
// the window's menu bar, or the client area below it.
GtkWidget* boxChildOf(GtkWidget* toplevel, bool menuBar) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(toplevel));
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* found = nullptr;
    for (GList* l = children; l != nullptr; l = l->next) {
        if (static_cast<bool>(GTK_IS_MENU_BAR(l->data)) == menuBar) found = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    return found;
}

GtkWidget* menuBarOf(GtkWidget* toplevel) {
    return boxChildOf(toplevel, true);
}

GtkWidget* clientAreaOf(GtkWidget* toplevel) {
    return boxChildOf(toplevel, false);
}

// windowactivate needs a window manager to honour the request, so it runs only under --wm.
// windowfocus sets the X input focus either way, then 150 ms lets the focus events arrive.
void focusWindow(GtkWidget* toplevel) {
    if (g_wm) runAsync("xdotool windowactivate --sync " + std::to_string(xidOf(toplevel)));
    runAsync("xdotool windowfocus --sync " + std::to_string(xidOf(toplevel)));
    pumpFor(150);
}

// The main window's geometry: outer frame semantics, synchronous reports,
// and what X really did.
Handle checkGeometry(Context& cx) {
    Platform& p = cx.platform;
    TopLevelStyle style;
    style.caption = "未设置名称   V1.3";
    style.minimizeButton = true;
    // The outer rectangle is centred on a 1024x768 screen: left (1024-1024)/2 = 0, top (768-770)/2
    // = -2/2 = -1, since integer division truncates toward zero.
    style.outer = Rect{(1024 - 1024) / 2, (768 - 770) / 2, 1024, 770};
    Handle w = p.createTopLevel(style);
    CHECK(w != 0, "top-level created");
    GtkWidget* gw = cx.platform.widgetOf(w);
    CHECK(!p.isWindowVisible(w), "created hidden");
    p.setMenuBar(w, testMenu());
    // Move and resize reports for this window now snapshot its rectangle. The next check reads the
    // snapshot taken inside the report.
    cx.rec.watchedWindow = w;
    cx.rec.clear();

    // Resizing while hidden reports synchronously: one report after the width change, a second
    // after the height change, before any pumping.
    p.resizeWindow(w, 900, 770);
    CHECK(cx.rec.count("resized " + Recorder::h(w)) == 1, "width change reported inside the call");
    CHECK(!cx.rec.rectsSeen.empty() && cx.rec.rectsSeen.back().width == 900,
          "the handler sees the new width");
    p.resizeWindow(w, 900, 660);
    CHECK(cx.rec.count("resized " + Recorder::h(w)) == 2, "height change reported inside the call");
    p.moveWindow(w, 50, 50);
    CHECK(cx.rec.count("moved " + Recorder::h(w)) == 1, "move reported inside the call");
    // The same size again adds no report, so the count stays at 2.
    p.resizeWindow(w, 900, 660);
    CHECK(cx.rec.count("resized " + Recorder::h(w)) == 2, "an unchanged size reports nothing");
    CHECK((p.windowRect(w) == Rect{50, 50, 900, 660}), "rect %s", rectText(p.windowRect(w)).c_str());

    p.showWindow(w, ShowCommand::Show);
    // Waits for the map, then 800 ms for the window manager to place and frame the window before
    // comparing.
    pumpUntil([&] { return gtk_widget_get_mapped(gw); }, 3000);
    pumpFor(800);
    CHECK((p.windowRect(w) == Rect{50, 50, 900, 660}), "after the map: %s",
          rectText(p.windowRect(w)).c_str());
    const Rect x1 = xOuterRect(gw);
    // The frame X has, decorations included, equals the requested outer rectangle. Sizes given to
    // the backend are outer-frame sizes.
    CHECK((x1 == Rect{50, 50, 900, 660}), "X has the outer frame at %s", rectText(x1).c_str());
    CHECK(cx.rec.count("resized " + Recorder::h(w)) == 2 && cx.rec.count("moved " + Recorder::h(w)) == 1,
          "the map settles where asked: no second report (%zu lines)", cx.rec.log.size());

    // The client area is what is left under the menu bar, inside the frame.
    const Size client = p.clientSize(w);
    GtkWidget* area = clientAreaOf(gw);
    CHECK(client.width == gtk_widget_get_allocated_width(area) &&
              client.height == gtk_widget_get_allocated_height(area),
          "client size %dx%d, allocated %dx%d", client.width, client.height,
          gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area));

    // Moves and resizes of the shown window.
    cx.rec.clear();
    p.moveWindow(w, 120, 80);
    p.resizeWindow(w, 700, 500);
    // A move and a resize while shown give exactly two lines, and no more come after X confirms
    // them.
    CHECK(cx.rec.log.size() == 2, "one report per request, %zu", cx.rec.log.size());
    pumpFor(800);
    CHECK(cx.rec.log.size() == 2, "no further reports once X agrees, %zu", cx.rec.log.size());
    CHECK((xOuterRect(gw) == Rect{120, 80, 700, 500}), "X frame %s", rectText(xOuterRect(gw)).c_str());

    // Smaller than the window can be: the smallest size is reported at once.
    cx.rec.clear();
    // A 0x0 request is raised to the smallest size the window allows. That size is reported before
    // the call returns and later matches X.
    p.resizeWindow(w, 0, 0);
    const Rect small = p.windowRect(w);
    CHECK(small.width > 0 && small.height > 0, "minimum size %s", rectText(small).c_str());
    pumpFor(800);
    CHECK((xOuterRect(gw) == small), "X has the minimum %s vs %s", rectText(xOuterRect(gw)).c_str(),
          rectText(small).c_str());
    p.resizeWindow(w, 700, 500);
    pumpFor(600);

    // X changes the size on its own (as a user's drag does): reported after the fact.
    cx.rec.clear();
    // The size is changed on the client window behind the backend's back. The reported rectangle
    // must then match the outer rectangle read from X.
    runAsync("xdotool windowsize " + std::to_string(xidOf(gw)) + " 640 420");
    pumpFor(800);
    const Rect after = p.windowRect(w);
    CHECK(cx.rec.count("resized " + Recorder::h(w)) >= 1, "an outside resize is reported");
    CHECK((after == xOuterRect(gw)), "the rectangle follows X: %s vs %s", rectText(after).c_str(),
          rectText(xOuterRect(gw)).c_str());
    // Puts the window back at 50,50 900x660 for the checks that follow.
    p.resizeWindow(w, 900, 660);
    p.moveWindow(w, 50, 50);
    pumpFor(600);
    return w;
}

void checkMenu(Context& cx, Handle w) {
    GtkWidget* bar = menuBarOf(cx.platform.widgetOf(w));
    CHECK(bar != nullptr, "a menu bar");
    if (bar == nullptr) return;
    GtkWidget* refresh = findMenuItem(bar, u8"刷新网页");
    GtkWidget* gray = findMenuItem(bar, u8"自动优化内存已启动");
    GtkWidget* leaf = findMenuItem(bar, u8"造梦西游1");
    GtkWidget* nested = findMenuItem(bar, u8"造梦西游");
    CHECK(refresh && gray && leaf && nested, "items found");
    if (!(refresh && gray && leaf && nested)) return;
    // The item's child must be an accel label showing F5 with no modifiers.
    GtkWidget* accel = gtk_bin_get_child(GTK_BIN(refresh));
    CHECK(GTK_IS_ACCEL_LABEL(accel), "an accelerator label");
    if (GTK_IS_ACCEL_LABEL(accel)) {
        guint key = 0;
        GdkModifierType mods;
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(accel), &key, &mods);
        CHECK(key == GDK_KEY_F5 && mods == 0, "F5 shown beside the item");
    }
    CHECK(!gtk_widget_get_sensitive(gray), "the grayed item is insensitive");
    CHECK(gtk_menu_item_get_submenu(GTK_MENU_ITEM(nested)) != nullptr, "a nested menu");
    cx.rec.clear();
    // Activating items directly reports their commands synchronously, so the counts are read
    // without pumping.
    gtk_menu_item_activate(GTK_MENU_ITEM(refresh));
    gtk_menu_item_activate(GTK_MENU_ITEM(leaf));
    CHECK(cx.rec.count("menu " + Recorder::h(w) + " 101") == 1 &&
              cx.rec.count("menu " + Recorder::h(w) + " 103") == 1,
          "commands reported");
}

void checkControlsAndKeys(Context& cx, Handle w) {
    Platform& p = cx.platform;
    ControlStyle es;
    es.type = ControlType::EditBox;
    es.rect = Rect{10, 10, 134, 24};
    es.tabStop = true;
    Handle edit = p.createControl(w, es);
    ControlStyle ls;
    ls.type = ControlType::Label;
    ls.rect = Rect{10, 40, 200, 24};
    ls.text = "A&B";
    Handle label = p.createControl(w, ls);
    ControlStyle bs;
    bs.type = ControlType::Button;
    bs.rect = Rect{10, 70, 74, 23};
    bs.text = "保存";
    bs.tabStop = true;
    Handle button = p.createControl(w, bs);
    CHECK(edit && label && button, "controls created");
    pumpFor(100);

    GtkWidget* lw = cx.platform.widgetOf(label);
    // A label keeps "&" as literal text. Only menu text is treated as holding mnemonics.
    CHECK(std::strcmp(gtk_label_get_text(GTK_LABEL(lw)), "A&B") == 0, "a label shows its ampersand");
    CHECK(gtk_widget_get_allocated_width(cx.platform.widgetOf(button)) == 74 &&
              gtk_widget_get_allocated_height(cx.platform.widgetOf(button)) == 23,
          "a control gets exactly its rectangle");

    cx.rec.clear();
    p.setControlText(edit, "名称");
    CHECK(cx.rec.countPrefix("text") == 0, "the program's write raises no text change");
    // Two characters of two GBK bytes each, so selecting all with 0..-1 reports the selection as
    // 0..4.
    CHECK(p.controlText(edit) == "\xC3\xFB\xB3\xC6", "edit text comes back as GBK");
    p.setEditSelection(edit, 0, -1);
    int s = -1;
    int e = -1;
    p.editSelection(edit, s, e);
    CHECK(s == 0 && e == 4, "selection in GBK bytes: %d..%d", s, e);
    // A programmatic click is reported at once, like a user's.
    p.clickButton(button);
    CHECK(cx.rec.count("clicked " + Recorder::h(button)) == 1, "clickButton clicks");

    // The window needs the X input focus before xdotool's keystrokes can reach the edit box.
    focusWindow(cx.platform.widgetOf(w));
    p.setFocus(edit);
    pumpFor(200);
    CHECK(p.focusedControl() == edit, "the edit box has the focus");
    CHECK(cx.rec.count("focus+ " + Recorder::h(edit)) >= 1, "focus gained reported");
    p.setControlText(edit, "");
    cx.rec.clear();
    // Typing "axb" with 'x' refused asks about all 3 characters, keeps "ab", and gives one text
    // change for each of the 2 accepted.
    cx.rec.rejectChar = 'x';
    runAsync("xdotool type --delay 40 axb");
    pumpFor(300);
    CHECK(p.controlText(edit) == "ab", "a rejected character is dropped: '%s'", p.controlText(edit).c_str());
    CHECK(cx.rec.countPrefix("char " + Recorder::h(edit)) == 3, "every typed character is asked");
    CHECK(cx.rec.count("text " + Recorder::h(edit)) == 2, "a text change per accepted character");
    cx.rec.rejectChar = 0;

    // Keys reach the program before the focused widget.
    cx.rec.clear();
    // Tab is consumed in Recorder::consume, so the backend must not let GTK move the focus with
    // it.
    runAsync("xdotool key Tab");
    pumpFor(200);
    CHECK(cx.rec.count("key " + Recorder::h(w) + " Tab") == 1, "Tab reported");
    CHECK(p.focusedControl() == edit, "a consumed Tab does not move the focus");
    runAsync("xdotool key shift+Tab");
    pumpFor(200);
    CHECK(cx.rec.count("key " + Recorder::h(w) + " Shift+Tab") == 1, "Shift+Tab reported");
    p.setFocus(button);
    pumpFor(100);
    CHECK(cx.rec.count("focus- " + Recorder::h(edit)) >= 1, "focus lost reported");
    cx.rec.clear();
    // Space is not consumed, so after the report it reaches the focused button and clicks it once.
    runAsync("xdotool key space");
    pumpFor(200);
    CHECK(cx.rec.count("key " + Recorder::h(w) + " Space") == 1, "Space reported");
    CHECK(cx.rec.count("clicked " + Recorder::h(button)) == 1,
          "Space not consumed clicks the focused button");
    // Enter goes to the focused control; a plain push button does nothing with it.
    cx.rec.clear();
    // Both keys log as "other", so two lines show both were reported. No click shows the plain
    // button ignored them.
    for (const char* key : {"Return", "KP_Enter"}) runAsync(std::string("xdotool key ") + key);
    pumpFor(200);
    CHECK(cx.rec.countPrefix("key " + Recorder::h(w) + " other") == 2, "Enter reported to the program");
    CHECK(cx.rec.countPrefix("clicked") == 0, "Enter does not click the focused plain button (%d clicks)",
          cx.rec.countPrefix("clicked"));

    // Text an input method commits is asked for like typed text; a paste is not.
    GtkWidget* entry = cx.platform.widgetOf(edit);
    p.setFocus(edit);
    pumpFor(100);
    p.setControlText(edit, "");
    cx.rec.clear();
    cx.rec.rejectChar = 'x';
    // A commit of "1x2" with 'x' refused is dropped whole. Only 2 characters are asked, since
    // asking stops at the refused 'x'.
    g_signal_emit_by_name(entry, "insert-at-cursor", "1x2");  // how a commit arrives: no key event
    CHECK(p.controlText(edit).empty(), "committed text with a rejected character is dropped: '%s'",
          p.controlText(edit).c_str());
    CHECK(cx.rec.countPrefix("char " + Recorder::h(edit)) == 2, "committed characters are asked");
    g_signal_emit_by_name(entry, "insert-at-cursor", "12");
    CHECK(p.controlText(edit) == "12", "accepted committed text: '%s'", p.controlText(edit).c_str());
    cx.rec.clear();
    // The paste arrives asynchronously, so the check pumps until "12" plus "3x4" reads "123x4".
    // The 'x' kept and no "char" lines show pastes skip the filter.
    gtk_clipboard_set_text(gtk_widget_get_clipboard(entry, GDK_SELECTION_CLIPBOARD), "3x4", -1);
    g_signal_emit_by_name(entry, "paste-clipboard");
    pumpUntil([&] { return p.controlText(edit) == "123x4"; }, 2000);
    CHECK(p.controlText(edit) == "123x4", "a paste is not filtered: '%s'", p.controlText(edit).c_str());
    CHECK(cx.rec.countPrefix("char") == 0, "a paste asks nothing");
    // Typing resumes filtering: of "x5" only "5" is kept, giving "123x45".
    runAsync("xdotool type --delay 40 x5");
    pumpFor(300);
    CHECK(p.controlText(edit) == "123x45", "typing after a paste is filtered again: '%s'",
          p.controlText(edit).c_str());
    cx.rec.rejectChar = 0;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
}

// A browser handle's widget is the WebKitWebView itself.
WebKitWebView* viewOf(Context& cx, Handle browser) {
    return WEBKIT_WEB_VIEW(cx.platform.widgetOf(browser));
}

// A view counts as loaded only when it is not loading and has a URI. A view that has not yet begun
// navigating does not pass.
bool waitLoaded(WebKitWebView* view, int ms = 15000) {
    return pumpUntil(
        [&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr; }, ms);
}

void checkBrowser(Context& cx, Handle w) {
    Platform& p = cx.platform;
    // The solid page is used for the screen-pixel check. The dialogs page writes the dialog
    // answers into its title. The popup page's link is a 400 px high block that opens the served
    // /popup page in a new window.
    const std::string solid = "file://" + cx.dir + "/solid.html";
    writeFile(cx.dir + "/solid.html",
              "<!doctype html><html><body style='margin:0;background:#12d27e'></body></html>");
    writeFile(cx.dir + "/dialogs.html",
              "<!doctype html><script>alert('hello');var c=confirm('sure?');var q=prompt('name?','x');"
              "document.title='after:'+c+':'+q;</script>");
    writeFile(cx.dir + "/popup.html",
              "<!doctype html><body style='margin:0'><a id=a target=_blank href='" + cx.http.url("/popup") +
                  "' style='display:block;width:100%;height:400px;background:#00f'>x</a></body>");
    cx.http.setPage("/popup", "<!doctype html><title>the popup</title><body>popup</body>");
    // Top-level count before the engine could open dialogs. The dialogs step compares against it.
    const int toplevels = static_cast<int>(g_list_length(gtk_window_list_toplevels()));
    BrowserSettings settings;
    Handle b = p.createBrowser(w, Rect{-1, 0, 895, 626}, settings);
    CHECK(b != 0, "browser created");
    WebKitWebView* view = viewOf(cx, b);
    CHECK(webkit_web_view_get_zoom_level(view) == 1.0, "text size 2 is 100%%");
    CHECK(webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(view)), "zoom is text-only");
    // The engine's compositing policy must be ALWAYS or NEVER, as the backend's
    // acceleratedCompositing says.
    CHECK(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)) ==
              (cx.platform.acceleratedCompositing() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                    : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER),
          "compositing policy follows the machine");

    p.browserNavigate(b, solid);
    CHECK(waitLoaded(view), "the local page loads");
    CHECK(p.browserLocation(b) == solid, "location %s", p.browserLocation(b).c_str());
    pumpFor(500);
    GtkWidget* area = clientAreaOf(cx.platform.widgetOf(w));
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
    guint8 rgb[3] = {0, 0, 0};
    // The pixel at 200,200 inside the client area, in root coordinates, must carry the page's
    // background colour.
    CHECK(rootPixel(ox + 200, oy + 200, rgb) && rgb[0] == 0x12 && rgb[1] == 0xd2 && rgb[2] == 0x7e,
          "the page's colour is on the screen: %02x%02x%02x", rgb[0], rgb[1], rgb[2]);

    // Reload asks the server again.
    cx.http.setPage("/count", "<!doctype html><title>count</title>");
    p.browserNavigate(b, cx.http.url("/count"));
    CHECK(waitLoaded(view), "the served page loads");
    const int before = cx.http.hits("/count");
    // Exactly one more hit shows the reload went to the server. The no-store header keeps the
    // engine's cache from answering.
    p.browserReload(b);
    pumpFor(100);
    CHECK(waitLoaded(view), "reloaded");
    CHECK(cx.http.hits("/count") == before + 1, "reload fetched again: %d -> %d", before,
          cx.http.hits("/count"));

    // Silent: no engine dialog, the page goes on with cancelled answers.
    p.browserNavigate(b, "file://" + cx.dir + "/dialogs.html");
    CHECK(waitLoaded(view), "the page with dialogs finishes loading");
    // The title is set by script after the dialogs, so the check waits for it to become non-empty.
    pumpUntil([&] { return webkit_web_view_get_title(view) != nullptr && *webkit_web_view_get_title(view); },
              3000);
    const char* title = webkit_web_view_get_title(view);
    // The alert dismissed, confirm answered false and prompt answered null give the title
    // "after:false:null".
    CHECK(title != nullptr && std::strcmp(title, "after:false:null") == 0,
          "dialogs answered as cancelled: %s", title ? title : "(none)");
    CHECK(static_cast<int>(g_list_length(gtk_window_list_toplevels())) == toplevels,
          "no dialog window appeared");

    // The empty address is passed on; the pane keeps working.
    p.browserNavigate(b, "");
    pumpFor(300);
    p.browserNavigate(b, solid);
    CHECK(waitLoaded(view) && p.browserLocation(b) == solid, "loads again after the empty address");

    // Only the program's own links reach the default browser; a new window a
    // page asks for opens as a window of the program.
    const char* log = std::getenv("WGS_FAKE_BROWSER_LOG");
    if (log != nullptr) {
        p.shellOpen(0, "http://example.invalid/update?x=1");
        CHECK(pumpUntil(
                  [&] { return readAll(log).find("http://example.invalid/update?x=1") != std::string::npos; },
                  10000),
              "shellOpen reached the default browser: '%s'", readAll(log).c_str());
        p.browserNavigate(b, "file://" + cx.dir + "/popup.html");
        CHECK(waitLoaded(view), "popup page loads");
        pumpFor(300);
        focusWindow(cx.platform.widgetOf(w));
        // A click at 100,100 inside the client area lands on the link block, which fills the page
        // width and is 400 px high.
        runAsync("xdotool mousemove " + std::to_string(ox + 100) + " " + std::to_string(oy + 100) +
                 " click 1");
        GtkWindow* popup = nullptr;
        CHECK(pumpUntil(
                  [&] {
                      // The popup is recognised by a visible top-level whose title is the served
                      // page's <title>.
                      for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = l->next) {
                          const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
                          if (t != nullptr && std::strcmp(t, "the popup") == 0 &&
                              gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                              popup = GTK_WINDOW(l->data);
                          }
                      }
                      return popup != nullptr;
                  },
                  10000),
              "a page's new window is a window of the program, captioned by its page");
        // Exactly one hit shows the new window loaded the page itself, not the pane or the default
        // browser.
        CHECK(cx.http.hits("/popup") == 1, "the popup loaded its page: %d", cx.http.hits("/popup"));
        CHECK(readAll(log).find("/popup") == std::string::npos, "nothing reached the default browser: '%s'",
              readAll(log).c_str());
        CHECK(p.browserLocation(b) == "file://" + cx.dir + "/popup.html", "the pane keeps its page");
        // It goes with the pane that opened it.
        p.browserNavigate(b, solid);
        waitLoaded(view);
    } else {
        std::fprintf(stderr, "note: WGS_FAKE_BROWSER_LOG not set, default-browser checks skipped\n");
    }

    // The whole page's zoom and mute reach the engine.
    p.browserSetZoom(b, 150);
    // At 150 the whole page scales (zoom level 1.5, text-only off). At 100 text-only zoom comes
    // back.
    CHECK(webkit_web_view_get_zoom_level(view) == 1.5 &&
              !webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(view)) &&
              p.browserZoom(b) == 150,
          "zoom 150 %% scales the whole page");
    p.browserSetZoom(b, 100);
    CHECK(webkit_web_view_get_zoom_level(view) == 1.0 &&
              webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(view)),
          "back at 100 %% only the text size level applies");
    p.browserSetMuted(b, true);
    CHECK(webkit_web_view_get_is_muted(view) && p.browserMuted(b), "muted");
    p.browserSetMuted(b, false);
    CHECK(!webkit_web_view_get_is_muted(view) && !p.browserMuted(b), "unmuted");

    // Text sizes.
    BrowserSettings large;
    large.textSize = 4;
    // A text size of 4 starts the view at zoom level 1.5.
    Handle b4 = p.createBrowser(w, Rect{0, 0, 10, 10}, large);
    CHECK(webkit_web_view_get_zoom_level(viewOf(cx, b4)) == 1.5, "text size 4");
    p.destroyWindow(b4);

    // Offline: a local page loads, its network requests never leave.
    cx.http.setPage("/offline-probe", "x");
    // The local page loads an image from the test server. The offline pane must leave its hit
    // count at 0, while the online pane loading the same page gives exactly 1.
    writeFile(cx.dir + "/offline.html",
              "<!doctype html><title>offline</title><img src='" + cx.http.url("/offline-probe") + "'>");
    BrowserSettings offline;
    offline.offline = true;
    Handle bo = p.createBrowser(w, Rect{0, 0, 100, 100}, offline);
    p.browserNavigate(bo, "file://" + cx.dir + "/offline.html");
    CHECK(pumpUntil(
              [&] {
                  const char* t = webkit_web_view_get_title(viewOf(cx, bo));
                  return t != nullptr && std::strcmp(t, "offline") == 0 &&
                         !webkit_web_view_is_loading(viewOf(cx, bo));
              },
              15000),
          "the offline pane loads a local page");
    pumpFor(500);
    CHECK(cx.http.hits("/offline-probe") == 0, "the offline pane made no network request");
    p.browserNavigate(b, "file://" + cx.dir + "/offline.html");
    CHECK(waitLoaded(view), "online pane loads the same page");
    pumpUntil([&] { return cx.http.hits("/offline-probe") > 0; }, 5000);
    CHECK(cx.http.hits("/offline-probe") == 1, "the online pane did fetch it");
    p.destroyWindow(bo);

    // F1 and F5 reach the program while the web view has the focus.
    p.browserNavigate(b, solid);
    waitLoaded(view);
    // The window needs the X focus and the web view the widget focus before xdotool's F5 and F1.
    focusWindow(cx.platform.widgetOf(w));
    p.setFocus(b);
    pumpFor(200);
    CHECK(p.focusedControl() == b, "the web view has the focus");
    cx.rec.clear();
    runAsync("xdotool key F5");
    runAsync("xdotool key F1");
    pumpFor(300);
    CHECK(cx.rec.count("key " + Recorder::h(w) + " F5") == 1 &&
              cx.rec.count("key " + Recorder::h(w) + " F1") == 1,
          "F5 and F1 reported with the web view focused");
}

// While disabled, neither a key nor a close request is reported. Once enabled, a close request is
// reported and the window stays visible until the program closes it.
void checkDisabled(Context& cx, Handle w) {
    Platform& p = cx.platform;
    GtkWidget* gw = cx.platform.widgetOf(w);
    focusWindow(gw);
    p.enableWindow(w, false);
    CHECK(!p.isWindowEnabled(w), "disabled");
    cx.rec.clear();
    runAsync("xdotool key F5");
    sendDeleteRequest(gw);
    pumpFor(400);
    CHECK(cx.rec.countPrefix("key") == 0, "a disabled window takes no keys");
    CHECK(cx.rec.countPrefix("close") == 0, "a disabled window cannot be closed");
    p.enableWindow(w, true);
    sendDeleteRequest(gw);
    pumpFor(300);
    CHECK(cx.rec.count("close " + Recorder::h(w)) == 1, "an enabled window's close request is reported");
    CHECK(gtk_widget_get_visible(gw), "the program decides whether it closes");
}

// The address prompt and the message box, answered by xdotool.
void checkDialogs(Context& cx, Handle w) {
    Platform& p = cx.platform;
    struct Case {
        const char* keys;
        bool confirmed;
        const char* result;  // GBK
    };
    // alt+o and alt+c reach the dialog's buttons by their mnemonics. Confirming with alt+o keeps
    // the initial text. Typing replaces the selected initial text, then Return confirms.
    const Case cases[] = {
        {"type --delay 30 abc", true, "abc"},  // typed text replaces the selected initial text; then Return
        {"key Escape", false, ""},
        {"key alt+o", true, "http://init/"},
        {"key alt+c", false, ""},
    };
    for (const Case& c : cases) {
        bool sawDisabled = false;
        std::string keys = c.keys;
        const bool typing = keys.rfind("type", 0) == 0;
        // Once the dialog is up: focus it, press the keys (and Return after typing).
        std::string script =
            u8"sh -c \"sleep 0.3; id=$(xdotool search --sync --onlyvisible --name '请输入' | head -1) && "
            "xdotool windowactivate --sync $id; xdotool windowfocus --sync $id; sleep 0.2; xdotool " +
            keys + (typing ? "; xdotool key Return" : "") + "\"";
        g_spawn_command_line_async(script.c_str(), nullptr);
        struct Probe {
            Platform* platform;
            Handle window;
            bool* sawDisabled;
        } probeData{&p, w, &sawDisabled};
        // Every 200 ms during the prompt, records whether the owner window is disabled. probeData
        // lives on this stack frame and the source is removed right after promptText returns.
        const guint probe = g_timeout_add(
            200,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Probe*>(data);
                if (!d->platform->isWindowEnabled(d->window)) *d->sawDisabled = true;
                return G_SOURCE_CONTINUE;
            },
            &probeData);
        // promptText is expected to write the result only when confirmed, so cancelled cases do
        // not check it.
        std::string result = "unchanged";
        const bool confirmed = p.promptText(w, "请输入欲跳转的网页网址：", "http://init/", result);
        g_source_remove(probe);
        CHECK(confirmed == c.confirmed, "'%s': confirmed %d", c.keys, confirmed);
        if (c.confirmed) CHECK(result == c.result, "'%s': result '%s'", c.keys, result.c_str());
        CHECK(sawDisabled, "'%s': the owner was disabled meanwhile", c.keys);
        CHECK(p.isWindowEnabled(w), "'%s': the owner is enabled again", c.keys);
    }

    // Answers the message box with Return once a window named exactly "错误" is visible.
    g_spawn_command_line_async(
        u8"sh -c \"id=$(xdotool search --sync --onlyvisible --name '^错误$' | head -1) && xdotool "
        u8"windowactivate --sync $id; "
        "xdotool windowfocus --sync $id; sleep 0.2; xdotool key Return\"",
        nullptr);
    const gint64 t0 = g_get_monotonic_time();
    p.messageBox(MessageBoxRequest{"运行时出错!\r\n\r\n错误信息：x\r\n", "错误", 0x10});
    // messageBox blocks until answered. Returning within 15 s shows the background script reached
    // it.
    CHECK(g_get_monotonic_time() - t0 < 15000000, "the message box was answered");
}

// Minimizing through X must read as Minimized and be reported as a size change. Through minimize
// and restore, windowRect keeps the normal frame.
void checkMinimize(Context& cx, Handle w) {
    Platform& p = cx.platform;
    const Rect normal = p.windowRect(w);
    cx.rec.clear();
    runAsync("xdotool windowminimize --sync " + std::to_string(xidOf(cx.platform.widgetOf(w))));
    pumpUntil([&] { return p.showState(w) == ShowState::Minimized; }, 3000);
    pumpFor(300);
    CHECK(p.showState(w) == ShowState::Minimized, "iconified is minimized");
    CHECK(cx.rec.count("resized " + Recorder::h(w)) >= 1, "minimize reported as a size change");
    CHECK(p.windowRect(w) == normal, "the rectangle keeps the normal frame: %s",
          rectText(p.windowRect(w)).c_str());
    cx.rec.clear();
    p.showWindow(w, ShowCommand::Restore);
    pumpUntil([&] { return p.showState(w) == ShowState::Normal; }, 3000);
    pumpFor(600);
    CHECK(p.showState(w) == ShowState::Normal, "restored");
    CHECK(cx.rec.count("resized " + Recorder::h(w)) >= 1, "restore reported as a size change");
    CHECK(p.windowRect(w) == normal, "back at %s", rectText(p.windowRect(w)).c_str());
}

// A hidden tool window owns a fixed-border window. The owned window must be transient for the main
// window, skip the taskbar and get exactly its outer rectangle.
void checkOwnedWindow(Context& cx, Handle main) {
    Platform& p = cx.platform;
    TopLevelStyle tool;
    tool.toolWindow = true;
    Handle owner = p.createTopLevel(tool);
    TopLevelStyle s;
    s.caption = "设置";
    s.border = Border::Fixed;
    s.owner = owner;
    s.outer = Rect{413, 322, 198, 124};
    Handle w = p.createTopLevel(s);
    p.showWindow(w, ShowCommand::Show);
    GtkWidget* gw = cx.platform.widgetOf(w);
    pumpUntil([&] { return gtk_widget_get_mapped(gw); }, 3000);
    pumpFor(700);
    CHECK(gtk_window_get_transient_for(GTK_WINDOW(gw)) == GTK_WINDOW(cx.platform.widgetOf(main)),
          "a window owned by the hidden owner stays above the main window");
    CHECK(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(gw)), "an owned window has no taskbar button");
    CHECK((xOuterRect(gw) == Rect{413, 322, 198, 124}), "fixed window's frame %s",
          rectText(xOuterRect(gw)).c_str());
    CHECK(!p.isWindowVisible(owner), "the owner window stays hidden");
    p.destroyWindow(w);
    p.destroyWindow(owner);
    pumpFor(100);
    // Once destroyed, a handle maps to no widget.
    CHECK(cx.platform.widgetOf(w) == nullptr, "destroyed");
}

int runChecks(const std::string& only) {
    // The event sink is set before initializeEngine, so reports from setup reach the recorder.
    GtkPlatform platform;
    Recorder rec;
    rec.platform = &platform;
    platform.setEventSink(&rec);
    platform.initializeEngine();
    gchar* dir = g_dir_make_tmp("wgs-check-XXXXXX", nullptr);
    // The temporary folder's name is copied into the context before the GLib string is freed. The
    // server starts default-initialized and is started next.
    Context cx{platform, rec, dir, {}};
    g_free(dir);
    CHECK(cx.http.start(), "HTTP server");
    // An empty --only runs every check; otherwise only the named one. The geometry check always
    // runs, because it creates the window the others use.
    auto want = [&](const char* name) { return only.empty() || only == name; };

    if (want("conversions")) checkConversions();
    if (want("loop")) checkPostedAndTimers(cx);
    if (want("libraries")) checkLibraries(cx);
    Handle w = checkGeometry(cx);
    if (want("menu")) checkMenu(cx, w);
    if (want("controls")) checkControlsAndKeys(cx, w);
    if (want("browser")) checkBrowser(cx, w);
    if (want("disabled")) checkDisabled(cx, w);
    // Dialogs, minimizing and owned-window placement need a window manager, so they run only under
    // --wm.
    if (g_wm) {
        if (want("dialogs")) checkDialogs(cx, w);
        if (want("minimize")) checkMinimize(cx, w);
        if (want("owned")) checkOwnedWindow(cx, w);
    }
    rec.clear();
    // Destroying the main window must report nothing: no close, move or resize.
    platform.destroyWindow(w);
    pumpFor(100);
    CHECK(rec.log.empty(), "destroying reports nothing (%zu lines)", rec.log.size());
    std::printf("%s: %d failure(s)\n", g_wm ? "backend checks under a window manager" : "backend checks",
                g_failures);
    return g_failures == 0 ? 0 : 1;
}

// One call of the shutdown table, for the suite to inspect on a fake logind.
int runShutdown(const std::string& mode) {
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const char* expected = std::getenv("WGS_PRIVATE_SYSTEM_BUS");
    if (bus == nullptr || expected == nullptr || std::strcmp(bus, expected) != 0) {
        std::fprintf(stderr, "refusing: the system bus is not the test's private bus\n");
        return 2;
    }
    gtkbackend::LogindShutdownApi api;
    TokenHandle token = 0;
    Luid luid;
    if (mode == "privilege") {
        const bool ok = api.openProcessToken(kTokenAdjustPrivileges | kTokenQuery, token) &&
                        api.lookupPrivilegeValue("SeShutdownPrivilege", luid) &&
                        api.adjustTokenPrivileges(token, luid, kSePrivilegeEnabled);
        std::printf("privilege %s lastError %u\n", ok ? "call-ok" : "call-failed", api.getLastError());
        return 0;
    }
    bool ok = false;
    if (mode == "poweroff") ok = api.exitWindowsEx(kEwxPoweroff, 0);
    if (mode == "poweroff-force") ok = api.exitWindowsEx(kEwxPoweroff | kEwxForce, 0);
    if (mode == "reboot") ok = api.exitWindowsEx(kEwxReboot, 0);
    if (mode == "logoff") ok = api.exitWindowsEx(kEwxLogoff, 0);
    if (mode == "suspend") ok = api.setSystemPowerState(true, false);
    if (mode == "hibernate-force") ok = api.setSystemPowerState(false, true);
    std::printf("%s %s\n", mode.c_str(), ok ? "ok" : "failed");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i < argc; ++i) {
        // --shutdown is handled before GTK starts, so it needs no display. Arguments after it are
        // ignored.
        if (std::strcmp(argv[i], "--shutdown") == 0 && i + 1 < argc) return runShutdown(argv[i + 1]);
        if (std::strcmp(argv[i], "--wm") == 0) g_wm = true;
        // --only takes the next argument as the check name.
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    }
    // Forced to X11 because the checks use Xlib on GDK windows, and xdotool drives X.
    gdk_set_allowed_backends("x11");
    g_set_prgname("webgame-shell");
    // Exit status 2 without a display, the same as a refused shutdown run, separate from 1 for
    // failed checks.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    return runChecks(only);
}
