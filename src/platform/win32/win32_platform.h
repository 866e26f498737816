// webgame-shell's platform on Windows: the Win32 user interface, the
// WebBrowser control hosted by our own OLE container, and the system
// functions the program binds by name.
//
// What this backend does (each line names the files that do it):
//  [x] Top-level windows, their show states, captions and geometry
//      (win32_windows.cpp); menus with their keys shown after a tab
//      (win32_menus.cpp); edit boxes (the integer filter on WM_CHAR), labels
//      drawn by the program, push buttons (win32_controls.cpp); timers and
//      posted callbacks (win32_loop.cpp).
//  [x] Keys and the mouse wheel go to the program for the window they
//      happen in before the focused control; Ctrl with a character key
//      reports the character the layout types (win32_loop.cpp, win32_keys.cpp).
//  [x] Fullscreen: the window covers its monitor without frame, caption or
//      menu bar, its browser panes filling it; leaving puts back exactly
//      what was there; meanwhile the frame from before is reported and no
//      move or size change (win32_fullscreen.cpp, win32_windows.cpp).
//  [x] The address prompt from dialog template 1037; message boxes; the
//      visual style (win32_dialogs.cpp, resources.rc).
//  [x] The WebBrowser control (IWebBrowser2) in our own OLE container, with
//      keys offered to the control after the program's accelerators
//      (win32_browser.cpp, browser_site.cpp, browser_events.cpp), in the
//      engine's newest document mode: the one registry value this program
//      writes, under HKEY_CURRENT_USER, before the first control
//      (win32_engine.cpp, feature_control.cpp).
//  [x] A page's new windows open in popup windows of the program for
//      http:, https: and about:blank, and not at all for any other scheme
//      (win32_popups.cpp); no navigation of a page reaches a handler of the
//      system (page_policy.cpp).
//  [x] Downloads ask the user first through our own download manager; a
//      cancel writes nothing (win32_downloads.cpp).
//  [x] A game's saves move in the WebView2 pane: the system's folder dialog,
//      the files with the file API, and the page's storage and movies read
//      through the view's DevTools protocol, apart from the page's scripts
//      (win32_saves.cpp, webview2_storage.cpp, platform/devtools_saves.h).
//  [x] A top-level navigation that fails because the network or the server
//      cannot be reached is retried with back-off, our own page from the
//      exe's resources showing meanwhile (win32_recovery.cpp, retry.html).
//  [x] The whole page's zoom (the control's optical zoom, beside the text
//      size level) (win32_browser.cpp); mute through the process's audio
//      session, which silences every pane and popup of the program
//      (win32_engine.cpp, audio_session.cpp).
//  [x] The shell's owner window looked up by title (FindWindowExW); the
//      program's own links opened with ShellExecuteW (shellOpen only)
//      (win32_platform.cpp).
//  [x] Power through ExitWindowsEx and SetSystemPowerState, and keeping the
//      machine awake (SetThreadExecutionState, and a power request naming
//      the reason where the system has them), called through tables of
//      functions so that tests can fake them (win32_shutdown.cpp,
//      win32_power.cpp).
//  [x] Where the WebView2 runtime is installed and answers, the browser pane
//      is the runtime's instead (webview2_pane.cpp, webview2_events.cpp),
//      found and started without the SDK's loader (webview2_runtime.cpp,
//      webview2_api.h): the
//      same page policy, outage page, keys to the program first, zoom, mute
//      (the view's own) and downloads that ask first; otherwise the
//      control's pane, in the same window at the same place, with the
//      reason in a log beside the program (win32_engine.cpp); a browser
//      process failing twice at start gives the control inside the pane;
//      the page's own fullscreen request takes the window with it.
//      What only a real Windows can show: docs/windows-checklist.md.
//  [x] Flash in the WebView2 pane, popups included: the emulator carried in
//      the exe and served from its memory (webview2_emulator.cpp,
//      webview2_flash.cpp, flash_frame.js), the renderer chosen per view with
//      the watchdog's fallback and the player's full renderer (webview2_pane.cpp);
//      movies' sockets through the program's WebSocket bridge under Flash
//      Player's socket policy rule, a wish told by the engine's Origin
//      (flash_sockets.cpp, flash_socket_session.cpp, flash_socket_policy.cpp,
//      pane_flash_sockets.cpp); movies' loads from other hosts through the
//      program's route under their crossdomain.xml, within bounds of loads,
//      bytes and time (webview2_loads.cpp, win32_movie_loads.cpp,
//      win32_web_fetch.cpp).
//  [x] A game's shortcut on the user's desktop, made and read back through the
//      shell's link object, its icon beside the exe (win32_launchers.cpp).
//  [x] A game's saves exported and imported as the stand-alone player's
//      files in the WebView2 pane, the page's storage and its movies' hosts
//      read through the engine's DevTools protocol in a script world of the
//      program's own, only the saves of the hosts the page shows
//      (win32_saves.cpp, webview2_storage.cpp).
//  [x] The log beside the program keeps its last lines within 64 KB
//      (webview2_runtime.cpp, platform/bounded_log.h).
// What it does not do:
//  [ ] Flash in the control's pane: the control runs no WebAssembly, so the
//      emulator is absent there; Flash content shows what the control shows.
//  [ ] Offline and silent are the control's own put_Offline and put_Silent
//      (win32_browser.cpp).
//  [ ] A page's own fullscreen request (the Fullscreen API) is not carried
//      out: the control tells its host nothing about it (its FullScreen
//      event is ignored by the WebBrowser object). The WebView2 pane does
//      carry it out: the window goes fullscreen with it, and back.
//  [ ] In the WebView2 pane, the working-set trim reaches the program's own
//      process only, not the runtime's.
//
// Texts crossing the seam are GBK and are converted naming code page 936,
// then passed to the W functions, so the program looks the same on every
// Windows locale. Paths are UTF-8 inside the program (PathStyle '\\', not
// double-byte aware) and converted to UTF-16 at every file call, so the
// program runs from a folder of any name.
//
// Handles are window handles (top-level windows and controls; a browser is
// its pane's window), or tagged numbers for timers. One Win32Platform per
// process, used on the thread that created it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/win32/audio_session.h"
#include "platform/win32/feature_control.h"
#include "platform/win32/win32_fullscreen.h"
#include "platform/win32/win32_keys.h"
#include "platform/win32/win32_power.h"
#include "platform/win32/win32_shutdown.h"

namespace wgs::win32 {

class WebControlPane;
class WebViewPane;
class WebView2Runtime;

// The system services the platform calls through tables of functions: the
// real ones in the program, fakes in the tests.
struct Win32Services {
    PowerFunctions power;
    AudioFunctions audio;
    RegistryFunctions registry;
    // The user's desktop folder, where shortcuts go.
    std::wstring (*desktopFolder)() = nullptr;

    static Win32Services system();
};

// The user's desktop folder as the shell names it; empty where it cannot.
std::wstring systemDesktopFolder();

class Win32Platform : public Platform {
public:
    explicit Win32Platform(HINSTANCE instance, const Win32Services& services = Win32Services::system());
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    void setEventSink(PlatformEvents* sink) override { sink_ = sink; }

    bool initializeEngine() override;
    void shutdownEngine() override;
    std::string modulePath() override;
    PathStyle pathStyle() override { return PathStyle{'\\', false}; }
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
    // Where the runtime is used and the exe carries the emulator.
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

    // The program keeps its files beside itself here; a game's launcher is a
    // shortcut on the user's desktop (win32_launchers.cpp).
    StartInfo startInfo() override;
    bool folderExists(const std::string& path) override;
    bool makeFolders(const std::string& path) override;
    void useWebDataFolder(const std::string& path) override;
    LauncherFolders launcherFolders() override;
    std::string textToUtf8(const std::string& text) override;
    bool browserIconPng(Handle browser, std::string& png) override;
    std::string programIconPng() override;
    bool makeExecutable(const std::string& path) override;
    LauncherStyle launcherStyle() override { return LauncherStyle::ShellLinks; }
    bool listShellLinks(const std::string& folder, std::size_t most, std::vector<ShellLink>& links) override;
    bool writeShellLink(const ShellLink& link) override;
    bool removeFile(const std::string& path) override;
    // A game's saves move where the runtime's pane is used: the control's
    // pane hands out no storage (win32_saves.cpp).
    bool canMoveGameSaves() override;
    bool chooseFolder(Handle owner, const std::string& title, std::string& path) override;
    bool askYesNo(const MessageBoxRequest& request) override;
    bool listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) override;
    BoundedRead readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) override;
    bool browserMovieHosts(Handle browser, std::vector<std::string>& hosts) override;
    bool browserReadStorage(Handle browser, std::vector<std::pair<std::string, std::string>>& items) override;
    bool browserWriteStorage(Handle browser,
                             const std::vector<std::pair<std::string, std::string>>& items) override;

private:
    enum class Kind { TopLevel, Edit, Label, Button, Browser };
    struct Node {
        Kind kind = Kind::TopLevel;
        HWND window = nullptr;
        bool ready = false;           // events flow once the creation call has returned
        HBRUSH background = nullptr;  // top-level: the client area's brush
        bool ownBrush = false;
        int suppressChange = 0;             // edit: the program is writing the text
        wchar_t highSurrogate = 0;          // edit: first half of a typed character
        WebControlPane* browser = nullptr;  // a browser is one of these two
        WebViewPane* webview = nullptr;
        UINT_PTR id = 0;                         // control id
        std::unique_ptr<SavedFrame> fullscreen;  // top-level: what was there before fullscreen
    };
    struct Timer {
        HWND window = nullptr;
        UINT_PTR id = 0;
    };

    static LRESULT CALLBACK topLevelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK labelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK messageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK controlSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR data);

    LRESULT handleTopLevel(Node& node, UINT message, WPARAM wParam, LPARAM lParam);
    void dispatch(MSG& message);
    // Offers a wheel message to the program; true when it took it.
    bool offerWheel(HWND root, const MSG& message);
    // The saved pane of a browser in a fullscreen window, or null.
    SavedFrame::Pane* fullscreenPane(const Node& browser) const;
    void runOnePosted();
    // A pane on the WebView2 runtime, or null where the runtime is missing
    // or fails (the reason in the log beside the program).
    WebViewPane* createWebViewPane(HWND parent, const Rect& rect, const BrowserSettings& settings);
    // The runtime, started on the first call; false, with the reason in the
    // log once, where it cannot be used.
    bool runtimeReady();
    // Offers a key-down to the program for the window it happened in; true when it took it.
    bool offerKey(const MSG& message);
    Node* node(Handle handle) const;
    Node* nodeOf(HWND window) const;
    Node* readyNode(HWND window) const;
    Handle handleOf(HWND window) const {
        return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(window));
    }
    HWND windowOf(Handle handle) const;
    void registerControl(std::unique_ptr<Node> node);
    void forget(HWND window);

    static Win32Platform* current_;

    HINSTANCE instance_;
    PlatformEvents* sink_ = nullptr;
    Win32ShutdownApi shutdown_;
    KeepAwake keepAwake_;
    AudioFunctions audio_;
    RegistryFunctions registry_;
    std::wstring (*desktopFolder_)() = nullptr;
    bool mutedWanted_ = false;  // what the program last asked for, where the session cannot be read
    WheelNotches wheel_;
    bool oleInitialized_ = false;
    std::unique_ptr<WebView2Runtime> webview2_;  // tried on the first browser pane
    HWND messageWindow_ = nullptr;
    std::deque<std::function<void()>> posted_;
    std::unordered_map<HWND, std::unique_ptr<Node>> nodes_;
    std::map<Handle, Timer> timers_;
    UINT_PTR nextTimerId_ = 1;
    UINT_PTR nextControlId_ = 1000;
    HMODULE uxtheme_ = nullptr;
    int visualStyle_ = -1;  // unknown until first set
};

}  // namespace wgs::win32
