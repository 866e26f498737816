// Everything webgame-shell asks of an operating system, in one interface.
//
// The program above this folder decides; a backend below it (sim, gtk, win32)
// only does what it is told and reports what the platform did through
// PlatformEvents. Texts crossing this seam are GBK (code page 936) byte
// strings; a backend converts them to its own encoding, naming code page 936
// explicitly. File paths are the platform's own bytes and are never converted.
//
// Ordering contract (the window model relies on it):
//  - resizeWindow/moveWindow report onResized/onMoved synchronously, inside the
//    call, whenever the reported rectangle changes; a backend whose platform is
//    asynchronous reports the requested rectangle at once and reports again
//    later if the platform settles on something else.
//  - setControlText never reports onTextChanged; only the user's edits do.
//  - Posted callbacks run from pumpOne/pumpPending in the order posted, after
//    the input that was already waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/shutdown_api.h"

namespace wgs {

// An opaque identity handed out by the backend; 0 is "none".
using Handle = std::uint64_t;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

enum class ShowState { Normal, Minimized, Maximized };
enum class ShowCommand { Hide, Show, ShowMinimized, ShowMaximized, Restore };

// Frame of a top-level window.
enum class Border {
    None = 0,
    Resizable = 1,
    Fixed = 2,
    SmallResizable = 3,
    SmallFixed = 4,
    SunkenResizable = 5,
    SunkenFixed = 6
};

struct TopLevelStyle {
    std::string caption;  // GBK
    Border border = Border::Resizable;
    bool controlBox = true;
    bool minimizeButton = false;
    bool maximizeButton = false;
    bool movable = true;
    bool topmost = false;
    bool toolWindow = false;                 // hidden owner window: no taskbar button, no frame
    std::uint32_t background = 0xff000000u;  // 0xff000000: the system's face colour
    Handle owner = 0;                        // 0: no owner (own taskbar button)
    Rect outer;                              // outer frame in screen pixels
};

enum class ControlType { EditBox, Label, Button };

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct ControlStyle {
    ControlType type = ControlType::Label;
    Rect rect;  // relative to the parent's client area
    bool visible = true;
    bool disabled = false;
    bool tabStop = false;
    std::string text;  // GBK: edit text, label or button caption
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Center;
    bool wordWrap = false;
    bool defaultButton = false;
};

struct BrowserSettings {
    int textSize = 2;  // 0 smallest .. 4 largest, 2 medium
    bool offline = false;
    bool silent = true;
};

// One node of a menu bar. A node with children is a drop-down or nested menu.
struct MenuNode {
    int command = 0;      // reported through onMenuCommand; 0 for titles and separators
    std::string text;     // GBK
    std::string keyName;  // shown after a tab, e.g. "F5"; empty for none
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuNode> children;
};

enum class Key {
    None,
    Char,  // a typed character: KeyStroke::ch holds its Unicode code point
    Tab,
    Enter,
    Escape,
    Space,
    Backspace,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    // The mouse wheel over a window, one notch, reported like a key with the
    // modifiers held, so that Ctrl with the wheel can be an accelerator.
    WheelUp,
    WheelDown,
};

struct KeyStroke {
    Key key = Key::None;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::uint32_t ch = 0;  // for Key::Char
};

struct CalendarFields {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// How the platform's own paths are split into directory and file name.
struct PathStyle {
    char separator = '/';
    // The separator search skips trail bytes of double-byte characters (ANSI code page 936 paths).
    bool doubleByteAware = false;
};

// A message box's buttons and icon, as the flags of Windows' message boxes
// (MB_*), which the Windows program passes on as they are and the others read.
enum MessageBoxFlags : unsigned {
    kMessageOk = 0x00,
    kMessageYesNo = 0x04,
    kMessageStopIcon = 0x10,
    kMessageQuestionIcon = 0x20,
    kMessageWarningIcon = 0x30,
    kMessageInformationIcon = 0x40,
    kMessageIconMask = 0xF0,
};

struct MessageBoxRequest {
    std::string text;     // GBK
    std::string caption;  // GBK
    unsigned flags = 0;   // MessageBoxFlags
};

// What the program learns at its start about where it was started from.
struct StartInfo {
    std::vector<std::string> arguments;  // after the program's own path, the platform's own bytes
    std::string workingFolder;           // the current folder when the process started
    std::string configHome;              // XDG_CONFIG_HOME as set, or empty
    std::string home;                    // the user's home folder, or empty
};

// Where the user's launcher entries go; empty where there is no such folder.
struct LauncherFolders {
    std::string applications;
    std::string desktop;
};

// The most bytes of a page's icon the program takes (browserIconPng).
inline constexpr std::size_t kMostPageIconBytes = 512 * 1024;

// How the user's desktop starts a program from a launcher: a desktop entry
// (a text file) in the applications folder and on the desktop, or a shortcut
// (a shell link, .lnk) on the desktop, made through the shell.
enum class LauncherStyle { DesktopEntries, ShellLinks };

// A shortcut as the shell keeps it (paths and arguments in the platform's own bytes).
struct ShellLink {
    std::string path;  // the shortcut's own file
    std::string target;
    std::string arguments;
    std::string workingFolder;
    std::string icon;  // an icon file, its first icon
};

// What the platform reports to the program. Implemented by the window model.
class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;
    // The close box, the system menu's Close or Alt+F4 of a top-level window.
    virtual void onCloseRequested(Handle window) = 0;
    // The session is ending; false refuses.
    virtual bool onQueryEndSession(Handle window) = 0;
    virtual void onMoved(Handle window) = 0;
    // Every size change, minimize and restore included.
    virtual void onResized(Handle window) = 0;
    // The top-level window became the active one and will give the focus to a control.
    virtual void onActivated(Handle window) = 0;
    virtual void onMenuCommand(Handle window, int command) = 0;
    virtual void onTimer(Handle timer) = 0;
    virtual void onClicked(Handle control) = 0;
    // The user changed an edit box's text (typing, pasting, deleting).
    virtual void onTextChanged(Handle control) = 0;
    // A character typed into an edit box: false drops it. Pasting is not asked.
    virtual bool onAcceptChar(Handle control, std::uint32_t codePoint) = 0;
    virtual void onFocusGained(Handle control) = 0;
    virtual void onFocusLost(Handle control) = 0;
    // A key pressed while `window` or one of its controls has the focus, before
    // the platform's own handling. True: the program consumed it.
    virtual bool onKey(Handle window, const KeyStroke& key) = 0;
};

// What a whole-file read found.
enum class ReadResult {
    Read,     // the file's bytes
    Missing,  // there is no such file
    Failed,   // there may be one, but it could not be read (permissions, too many
              // open files, an I/O error, a sharing violation, not a regular file)
};

// How far a listing of the files under a folder goes (listFilesUnder): a
// folder chosen to be read may be anything, so nothing deeper than this many
// folders, and no more than this many files, is listed.
inline constexpr int kMaxListingDepth = 32;
inline constexpr std::size_t kMaxListedFiles = 20000;

// What a read of a file with a bound on its size found.
enum class BoundedRead {
    Read,      // the file's bytes
    TooLarge,  // the file holds more than the bound; nothing is kept
    Failed,    // no file, or one that could not be read
};

// Held for one read-modify-replace of a file; released when destroyed.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Whole-file access, the only file operations the program needs.
class FileAccess {
public:
    virtual ~FileAccess() = default;
    // `bytes` holds the file when Read and is empty otherwise.
    virtual ReadResult readFile(const std::string& path, std::string& bytes) = 0;
    // Replaces the file's whole content so that a crash at any moment leaves
    // either the old or the new content. False when it could not be written;
    // the old file is then untouched.
    virtual bool replaceFile(const std::string& path, const std::string& bytes) = 0;
    // An advisory lock on `path` that every copy of the program honours, for one
    // read-modify-replace; waits at most `timeoutMs` for another holder. Null
    // when it cannot be had (or this access has no other users to exclude).
    virtual std::unique_ptr<FileLock> lockFile(const std::string& path, int timeoutMs) {
        (void)path;
        (void)timeoutMs;
        return nullptr;
    }
};

class Platform : public FileAccess {
public:
    ~Platform() override = default;

    virtual void setEventSink(PlatformEvents* sink) = 0;

    // ---- process ----
    // Prepares what the browser engine needs on this thread (OLE on Windows).
    virtual bool initializeEngine() = 0;
    virtual void shutdownEngine() = 0;
    // Full path of the program file, in the platform's own bytes.
    virtual std::string modulePath() = 0;
    virtual PathStyle pathStyle() = 0;
    virtual bool setCurrentDirectory(const std::string& path) = 0;
    // Ends the process at once with this exit code.
    [[noreturn]] virtual void exitProcess(int code) = 0;

    // ---- files: readFile and replaceFile of FileAccess (paths in the platform's own bytes) ----

    // ---- clock ----
    virtual std::int64_t calendarSeconds() = 0;  // seconds since 1 January 1970
    virtual bool localFields(std::int64_t calendarSeconds, CalendarFields& out) = 0;

    // ---- screen ----
    virtual Rect primaryScreen() = 0;          // the primary monitor
    virtual std::vector<Rect> monitors() = 0;  // every monitor, the primary first

    // ---- top-level windows ----
    // Created hidden. 0 on failure.
    virtual Handle createTopLevel(const TopLevelStyle& style) = 0;
    virtual void destroyWindow(Handle windowOrControl) = 0;
    virtual void showWindow(Handle window, ShowCommand command) = 0;
    virtual ShowState showState(Handle window) = 0;
    virtual bool isWindowVisible(Handle windowOrControl) = 0;
    virtual void activateWindow(Handle window) = 0;
    virtual void enableWindow(Handle window, bool enabled) = 0;
    virtual bool isWindowEnabled(Handle window) = 0;
    virtual void setWindowCaption(Handle window, const std::string& caption) = 0;
    virtual void setMenuBar(Handle window, const std::vector<MenuNode>& menu) = 0;
    // Fullscreen: no frame, caption or menu bar, the window covering the whole
    // monitor it is on and its browser pane filling it; off puts back exactly
    // what was there. While it lasts, windowRect and clientSize keep reporting
    // the window as it was, and no move or size change is reported. A page's
    // own fullscreen request (the Fullscreen API) is carried out by the
    // backend the same way.
    virtual void setFullscreen(Handle window, bool fullscreen) = 0;
    virtual bool isFullscreen(Handle window) = 0;

    // ---- geometry (windows: outer frame in screen pixels; controls: relative to the parent's client area)
    // ----
    virtual Rect windowRect(Handle windowOrControl) = 0;
    virtual Size clientSize(Handle window) = 0;
    virtual void moveWindow(Handle windowOrControl, int left, int top) = 0;
    virtual void resizeWindow(Handle windowOrControl, int width, int height) = 0;

    // ---- controls ----
    virtual Handle createControl(Handle window, const ControlStyle& style) = 0;
    virtual void showControl(Handle control, bool visible) = 0;
    virtual void setControlText(Handle control, const std::string& text) = 0;
    virtual std::string controlText(Handle control) = 0;
    virtual void setFocus(Handle control) = 0;
    virtual Handle focusedControl() = 0;  // 0 when none of the program's controls has it
    virtual void editSelection(Handle edit, int& start, int& end) = 0;
    virtual void setEditSelection(Handle edit, int start, int end) = 0;
    // A button is clicked as if by the user (the default push button on Enter).
    virtual void clickButton(Handle button) = 0;

    // ---- timers ----
    // The first tick comes one period after the start. 0 on failure.
    virtual Handle startTimer(Handle window, int periodMs) = 0;
    virtual void stopTimer(Handle timer) = 0;

    // ---- message loop ----
    // Waits for one piece of input, a posted callback or a timer, and dispatches it.
    virtual void pumpOne() = 0;
    // Dispatches everything already waiting, without waiting.
    virtual void pumpPending() = 0;
    virtual void post(std::function<void()> callback) = 0;

    // ---- dialogs ----
    // Blocking; no owner window.
    virtual void messageBox(const MessageBoxRequest& request) = 0;
    // The address prompt: a modal dialog owned by `owner` with a prompt, one edit
    // box holding `initial` (all selected) and confirm/cancel buttons. True and the
    // edit box's text when confirmed; false when cancelled or closed.
    virtual bool promptText(Handle owner, const std::string& prompt, const std::string& initial,
                            std::string& result) = 0;
    // Switches the themed look of buttons and edit boxes on (style 1..3) or off.
    virtual bool setVisualStyle(int style) = 0;

    // ---- browser engine ----
    // A web view filling `rect` of the window's client area. 0 on failure, nothing left behind.
    virtual Handle createBrowser(Handle window, const Rect& rect, const BrowserSettings& settings) = 0;
    virtual void browserNavigate(Handle browser, const std::string& address) = 0;
    virtual std::string browserLocation(Handle browser) = 0;
    virtual void browserReload(Handle browser) = 0;
    // The whole page, canvas and plugins included, drawn at `percent` of its
    // size (the text size level keeps its own meaning beside it).
    virtual void browserSetZoom(Handle browser, int percent) = 0;
    virtual int browserZoom(Handle browser) = 0;
    // Silences the page and every frame in it.
    virtual void browserSetMuted(Handle browser, bool muted) = 0;
    virtual bool browserMuted(Handle browser) = 0;
    // Whether Flash content plays with a renderer that leaves out effects
    // (filters, some blend modes) to spare the CPU, and a pane can be switched
    // to the full one; the menu offers the switch only where it can. A
    // backend without Flash has nothing to switch.
    virtual bool offersFullFlashRenderer() { return false; }
    // The pane's Flash content with the full renderer (or the usual one
    // again); a page on show is loaded again to take it.
    virtual void browserSetFullFlashRenderer(Handle, bool) {}
    virtual bool browserFullFlashRenderer(Handle) { return false; }

    // ---- shell ----
    // A top-level window of any program with exactly this title, or 0.
    virtual Handle findTopLevelWindow(const std::string& title) = 0;
    // Opens the address in the system's default handler for it.
    virtual void shellOpen(Handle owner, const std::string& address) = 0;

    // ---- system libraries bound by name ----
    virtual Handle loadLibrary(const std::string& name) = 0;
    virtual void* libraryFunction(Handle library, const std::string& name) = 0;
    virtual void freeLibrary(Handle library) = 0;
    // Calls a bound SetProcessWorkingSetSize with the current process and (SIZE_T)-1 twice.
    virtual void callWorkingSetTrim(void* function) = 0;

    // ---- power ----
    virtual ShutdownApi& shutdownApi() = 0;
    // Keeps the machine from sleeping on idle from now until the process ends,
    // so that a timed power-off armed for later is not skipped; a later call
    // replaces the reason given (GBK).
    virtual void keepAwake(const std::string& why) = 0;

    // ---- where the program keeps its files ----
    // Where and how the process was started. A platform where the program is
    // always used from its own folder (Windows) gives no arguments, home or
    // configuration folder.
    virtual StartInfo startInfo() = 0;
    // Whether a folder is there.
    virtual bool folderExists(const std::string& path) = 0;
    // Makes the folder and its missing parents, new ones open to the user
    // alone. True when it is there afterwards.
    virtual bool makeFolders(const std::string& path) = 0;
    // The web engine keeps its data (cookies, local storage, databases, cache)
    // under this folder instead of its usual ones. Called before
    // initializeEngine, and not at all for the usual folders.
    virtual void useWebDataFolder(const std::string& path) = 0;

    // ---- launchers ----
    virtual LauncherFolders launcherFolders() = 0;
    // A GBK text as UTF-8, the encoding of the files a desktop reads.
    virtual std::string textToUtf8(const std::string& text) = 0;
    // The page's own icon as PNG bytes of no more than 256 pixels a side;
    // false when the page has none or its icon is refused. Never decoded in
    // the program's process beyond that size: fetched now as the page's
    // document names it (else its origin's /favicon.ico) within bounds of
    // bytes, time and the page's reach, without the player's cookies or
    // logins, or taken from an engine that decodes it in processes of its
    // own, at most kMostPageIconBytes of it. May run the loop while it waits
    // (10 s at most).
    virtual bool browserIconPng(Handle browser, std::string& png) = 0;
    // The program's own icon as PNG bytes.
    virtual std::string programIconPng() = 0;
    // Lets the file be run by its owner (a launcher on the desktop).
    virtual bool makeExecutable(const std::string& path) = 0;
    virtual LauncherStyle launcherStyle() { return LauncherStyle::DesktopEntries; }
    // The shortcuts (files ending in .lnk) in `folder`, read back through the
    // shell, at most `most` of them; false when the folder could not be read.
    virtual bool listShellLinks(const std::string& folder, std::size_t most, std::vector<ShellLink>& links) {
        (void)folder;
        (void)most;
        links.clear();
        return false;
    }
    // Writes the shortcut at its path, replacing one there. False when it
    // could not be written; a shortcut there before is then as it was.
    virtual bool writeShellLink(const ShellLink& link) {
        (void)link;
        return false;
    }
    // Removes a file. False when it could not be removed.
    virtual bool removeFile(const std::string& path) {
        (void)path;
        return false;
    }

    // ---- a game's saves ----
    // Whether this backend can hand the program the local storage of the
    // pane's page and a folder the user chooses; the menu offers moving saves
    // only where it can.
    virtual bool canMoveGameSaves() = 0;
    // A folder the user chooses in a modal dialog owned by `owner`, titled
    // `title` (GBK); the path in the platform's own bytes. False when cancelled.
    virtual bool chooseFolder(Handle owner, const std::string& title, std::string& path) = 0;
    // A blocking question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const MessageBoxRequest& request) = 0;
    // Every regular file under `folder`, each as the names of its path below
    // it, within kMaxListingDepth and kMaxListedFiles; links are neither
    // followed nor listed. False when the folder could not be read.
    virtual bool listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) = 0;
    // A file's bytes when it holds at most `maxBytes`; a larger one is not
    // read beyond the bound, whatever size it claims.
    virtual BoundedRead readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) = 0;
    // The hosts whose saves the pane's page shows: the host of the page's
    // address as the engine holds it, and those of the Flash movies in its
    // document and in the frames of its own origin, each as an address
    // writes it (lower case, IPv6 in brackets, no port), which is how the
    // emulator begins a save's key. Read where the page's own scripts cannot
    // change what is seen. False when they could not be read.
    virtual bool browserMovieHosts(Handle browser, std::vector<std::string>& hosts) = 0;
    // Every item of the local storage of the origin of the pane's page, as the
    // page sees it (UTF-8). False when it could not be read.
    virtual bool browserReadStorage(Handle browser,
                                    std::vector<std::pair<std::string, std::string>>& items) = 0;
    // Sets these items in that storage after the page's movies are stopped
    // (so that nothing they still hold is written over them). False when they
    // could not all be set.
    virtual bool browserWriteStorage(Handle browser,
                                     const std::vector<std::pair<std::string, std::string>>& items) = 0;
};

}  // namespace wgs
