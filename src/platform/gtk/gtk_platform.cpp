// The platform's lifetime and what is not a window: the process, files, the
// clock, the screens, the shell and the libraries bound by name.
#include "platform/gtk/gtk_platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "platform/gtk/gbk.h"
#include "platform/gtk/gtk_browser.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/page_closing.h"
#include "platform/posix/files.h"

namespace wgs {

namespace gtkbackend {

namespace {

Backend* g_instance = nullptr;

constexpr const char* kKernel32 = "kernel32.dll";
constexpr long kTrimAfterPages = 64;  // 256 KiB of 4 KiB pages
constexpr gint64 kTrimWhileMovingUs = G_GINT64_CONSTANT(5) * G_USEC_PER_SEC;
constexpr gint64 kTrimAtLeastEveryUs = G_GINT64_CONSTANT(60) * G_USEC_PER_SEC;

// Private pages of this process in memory now (resident less shared), or -1.
// Shared pages are not the heap's: the engine's frames arrive in shared
// memory, and while the window is minimized they come and go without the
// heap changing at all.
long residentPages(Backend::Trim& trim) {
    if (trim.statm < 0) trim.statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (trim.statm < 0) return -1;
    char text[128];
    const ssize_t n = pread(trim.statm, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    text[n] = '\0';
    long size = 0, resident = -1, shared = 0;
    if (std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3) return -1;
    return resident - shared;
}

// The working-set trim of this platform: give the heap's free pages back to
// the system. It has the shape of the Windows function the program binds by
// name, and is called once a second. glibc's malloc_trim walks every arena
// and advises every free page away again on each call, some 5 ms of this
// process, and asking the heap how it stands (mallinfo2) walks all its free
// chunks too, although a still page frees nothing new. So the trim follows
// the process's private resident size, which one read of /proc tells: while it moves
// (by more than 256 KiB) and for a few seconds after, the heap is trimmed
// every second, as memory freed after a load is given back soon; on a still
// page once a minute.
int trimHeap(void* process, std::size_t minimum, std::size_t maximum) {
    (void)process;
    if (minimum != SIZE_MAX || maximum != SIZE_MAX) return 1;
    Backend* b = instance();
    if (b == nullptr) {
        malloc_trim(0);
        return 1;
    }
    Backend::Trim& t = b->trim;
    const gint64 now = g_get_monotonic_time();
    const long resident = residentPages(t);
    if (resident < 0 || t.resident < 0 || std::labs(resident - t.resident) > kTrimAfterPages) {
        t.resident = resident;
        t.movedAt = now;
    }
    if (t.trimmedAt != 0 && now - t.movedAt >= kTrimWhileMovingUs && now - t.trimmedAt < kTrimAtLeastEveryUs)
        return 1;
    malloc_trim(0);
    t.trimmedAt = now;
    // What the trim itself gave back is not the page moving.
    const long after = residentPages(t);
    if (after >= 0) t.resident = after;
    return 1;
}
using TrimFunction = int (*)(void*, std::size_t, std::size_t);

// Opens the address with the system's default handler for its scheme: only
// the program's own links come here, never a page's.
void openInDefaultHandler(const std::string& utf8Address) {
    if (utf8Address.empty() || utf8Address == "about:blank") return;
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(utf8Address.c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
        // As ShellExecute's failure: the program goes on; the user reads why here.
        const std::string what = "cannot open " + utf8Address + " with the default handler";
        reportError(what.c_str(), error);
    }
    g_object_unref(context);
}

}  // namespace

Backend* instance() {
    return g_instance;
}

Backend::Trim::~Trim() {
    if (statm >= 0) close(statm);
}

Window* Backend::window(Handle handle) const {
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second.get();
}

Control* Backend::control(Handle handle) const {
    auto it = controls.find(handle);
    return it == controls.end() ? nullptr : it->second.get();
}

bool Backend::live(const Control* c) const {
    if (c == nullptr) return false;
    const Window* w = window(c->window);
    return w != nullptr && !w->dying;
}

Control::Control() = default;
Control::~Control() = default;

}  // namespace gtkbackend

using gtkbackend::Backend;
using gtkbackend::gbkToUtf8;

namespace {

// Descriptors up to the hard limit the system allows, not the soft one
// (often 1,024) that processes start with: the engine's connections, the
// movies' sockets and loads all take descriptors in this process, and
// yxq.ini, which is written when the window closes, needs a few more then. A
// program that ran out would lose the player's place without a word.
void raiseDescriptorLimit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// ---------------------------------------------------------------- lifetime

bool GtkPlatform::openDisplay(int* argc, char*** argv) {
    // The window model needs X11's frames and positions; under Wayland GTK
    // runs on Xwayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname("webgame-shell");
    // Without a GPU the engine draws without compositing (see initializeEngine).
    // Saying so in its environment as well, while no thread runs yet, also
    // spares every start the software-GL set-up that the engine's
    // hardware-acceleration setting alone still does (about 50 ms here), in
    // this process and in the page processes that inherit it. A value the
    // user set is kept.
    if (!gpuCompositingPays()) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    raiseDescriptorLimit();
    if (!gtk_init_check(argc, argv)) {
        std::fprintf(stderr, "webgame-shell: cannot open the X display\n");
        return false;
    }
    gtkbackend::keepArguments(*argc, *argv);
    return true;
}

GtkPlatform::GtkPlatform() : b_(std::make_unique<Backend>(*this)) {
    gtkbackend::g_instance = b_.get();
    gtkbackend::installLoop(*b_);
    gtkbackend::installStyles(b_->styles);
}

GtkPlatform::~GtkPlatform() {
    for (auto& t : b_->timers) g_source_remove(t.second->source);
    b_->timers.clear();
    std::vector<Handle> handles;
    for (auto& w : b_->windows) handles.push_back(w.first);
    for (Handle h : handles) destroyWindow(h);
    // Their pages unload (page_closing.h); what was posted would never run now.
    b_->posted.clear();
    gtkbackend::finishUnloading(gtkbackend::kPageUnloadBudgetMs);
    gtkbackend::removeLoop(*b_);
    gtkbackend::removeStyles(b_->styles);
    if (gtkbackend::g_instance == b_.get()) gtkbackend::g_instance = nullptr;
}

void GtkPlatform::setEventSink(PlatformEvents* sink) {
    b_->sink = sink;
}

GtkWidget* GtkPlatform::widgetOf(Handle handle) const {
    if (gtkbackend::Window* w = b_->window(handle)) return w->widget;
    if (gtkbackend::Control* c = b_->control(handle)) return c->widget;
    return nullptr;
}

bool GtkPlatform::acceleratedCompositing() const {
    return b_->accelerated;
}

// ---------------------------------------------------------------- process

std::string GtkPlatform::modulePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool GtkPlatform::setCurrentDirectory(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

void GtkPlatform::exitProcess(int code) {
    _exit(code);
}

namespace {

// A file the program could not read or write (yxq.ini above all, whose last
// change is then lost) is named on standard error, once per file and kind,
// instead of passing without a word.
void reportFileFailure(const char* what, const std::string& path) {
    static std::set<std::string> reported;
    if (reported.insert(std::string(what) + path).second) {
        std::fprintf(stderr, "webgame-shell: cannot %s %s\n", what, path.c_str());
    }
}

}  // namespace

ReadResult GtkPlatform::readFile(const std::string& path, std::string& bytes) {
    const ReadResult result = posix::readWholeFile(path, bytes);
    if (result == ReadResult::Failed) reportFileFailure("read", path);
    return result;
}

std::unique_ptr<FileLock> GtkPlatform::lockFile(const std::string& path, int timeoutMs) {
    return posix::lockFile(path, timeoutMs);
}

bool GtkPlatform::replaceFile(const std::string& path, const std::string& bytes) {
    if (posix::replaceWholeFile(path, bytes)) return true;
    reportFileFailure("write", path);
    return false;
}

std::int64_t GtkPlatform::calendarSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool GtkPlatform::localFields(std::int64_t seconds, CalendarFields& out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    return true;
}

// ---------------------------------------------------------------- screens

std::vector<Rect> GtkPlatform::monitors() {
    std::vector<Rect> result;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return result;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int n = gdk_display_get_n_monitors(display);
    if (primary == nullptr && n > 0) primary = gdk_display_get_monitor(display, 0);
    auto add = [&result](GdkMonitor* m) {
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        result.push_back(Rect{g.x, g.y, g.width, g.height});
    };
    if (primary != nullptr) add(primary);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (m != primary) add(m);
    }
    return result;
}

Rect GtkPlatform::primaryScreen() {
    const std::vector<Rect> all = monitors();
    return all.empty() ? Rect{0, 0, 1024, 768} : all.front();
}

// ---------------------------------------------------------------- shell

Handle GtkPlatform::findTopLevelWindow(const std::string& title) {
    (void)title;  // no window of another program is ever an owner here
    return 0;
}

void GtkPlatform::shellOpen(Handle owner, const std::string& address) {
    (void)owner;
    gtkbackend::openInDefaultHandler(gbkToUtf8(address));
}

// ---------------------------------------------------------------- power

void GtkPlatform::keepAwake(const std::string& why) {
    shutdown_.inhibitSleep(gbkToUtf8(why));
}

// ---------------------------------------------------------------- libraries

Handle GtkPlatform::loadLibrary(const std::string& name) {
    // The one system library this platform offers by name.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(g_ascii_tolower(ch)); });
    if (lower != gtkbackend::kKernel32 && lower != "kernel32") return 0;
    const Handle h = b_->newHandle();
    b_->libraries.insert(h);
    return h;
}

void* GtkPlatform::libraryFunction(Handle library, const std::string& name) {
    if (b_->libraries.count(library) == 0 || name != "SetProcessWorkingSetSize") return nullptr;
    return reinterpret_cast<void*>(&gtkbackend::trimHeap);
}

void GtkPlatform::freeLibrary(Handle library) {
    b_->libraries.erase(library);
}

void GtkPlatform::callWorkingSetTrim(void* function) {
    if (function == nullptr) return;
    auto trim = reinterpret_cast<gtkbackend::TrimFunction>(function);
    trim(reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)), SIZE_MAX, SIZE_MAX);
}

}  // namespace wgs
