// The Flash emulator's files carried inside the exe, and the two hosts of the
// program's own that every WebView2 view answers itself: one file, nothing to
// copy beside it.
//
// The build puts the files a page loads from the emulator's npm package (its
// scripts and its WebAssembly, nothing else; cmake/embed_emulator.cmake) into
// the exe as resources of the type WGSEMULATOR, numbered, with an index of
// their numbers and names (resource 1 of that type). The licences of the
// package ride along as WGSLICENSE resources, which are never served.
// Resources are mapped with the exe, never read until a page asks for a file,
// and then handed to the runtime as a stream over that mapping: a page
// without Flash costs nothing for them, and one with Flash no copy.
//
// Each view's handler of WebResourceRequested answers:
//  - https://<kFlashHost>/<name>: the file of exactly that name, with its
//    content type (platform/flash/emulator_files.h), readable by pages of every
//    origin (fetch() of the WebAssembly needs it); 404 for any other address
//    under that host, which never reaches the network;
//  - https://<kFlashReportHost>/<kind>: a report of the emulator's watchdog
//    (platform/flash/renderer.h) from the frame script, handed to the view's
//    pane, answered 204 and kept nowhere.
// Its filters take the requests of every frame of the page, frames of other
// origins included, where the runtime can (ICoreWebView2_22). An older
// runtime's filters see the page and the frames of its own origin only: there
// the files are written once into the user data folder ("WgsEmulator", kept
// equal to what the exe carries, nothing else in it) and that folder is served
// under kFlashHost by the runtime's folder mapping, as every frame loads it;
// only the reports keep to the frames of the page's origin there.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/webview2_api.h"

namespace wgs::win32 {

// The host the watchdog's reports go to.
extern const wchar_t kFlashReportHost[];

// The emulator's files a module carries.
class EmulatorFiles {
public:
    explicit EmulatorFiles(HMODULE module);
    // The exe's own, read once.
    static const EmulatorFiles& ofProgram();

    bool present() const { return !names_.empty(); }
    // Every file's name as the package has it.
    const std::vector<std::string>& names() const { return names_; }
    // The bytes of the file named exactly `name`, in the module's mapping;
    // false for any other name.
    bool bytesOf(const std::string& name, const BYTE*& bytes, DWORD& size) const;

private:
    HMODULE module_;
    std::vector<std::string> names_;
    std::vector<WORD> numbers_;  // each name's resource
};

// A stream over `size` bytes at `bytes`, which must stay mapped while it
// lives (the exe's resources always are): read-only, its own position, safe
// to use from the runtime's threads.
IStream* streamOver(const BYTE* bytes, DWORD size);

// Whether the view's filters can take the requests of frames of other origins.
bool filtersEveryFrame(webview2::ICoreWebView2* view);

// The files written into `<userDataFolder>\WgsEmulator` unless they are
// there already, byte for byte; anything else in that folder removed. The
// folder, or empty where it could not be made so.
std::wstring writeEmulatorFolder(const EmulatorFiles& files, const std::wstring& userDataFolder);

// One view's answers under the program's two hosts.
class EmulatorService {
public:
    using Report = std::function<void(const std::string& kind)>;
    EmulatorService() = default;
    ~EmulatorService() { stop(); }
    EmulatorService(const EmulatorService&) = delete;
    EmulatorService& operator=(const EmulatorService&) = delete;

    // Answers the view's requests of the watchdog's reports (handed to
    // `report`, on this thread, while the handler runs) and, where `files` is
    // given, of the emulator's files. False, with nothing left registered,
    // where the runtime refuses the handler or a filter.
    bool start(webview2::ICoreWebView2* view, const EmulatorFiles* files, Report report);
    // Takes the filters and the handler back; the handler drops reports from then on.
    void stop();
    bool servesFiles() const { return servesFiles_; }

private:
    webview2::ICoreWebView2* view_ = nullptr;  // not held: the pane's, stopped before it goes
    webview2::EventRegistrationToken token_{};
    std::vector<std::wstring> filters_;
    bool withKinds_ = false;
    bool servesFiles_ = false;
    class Handler;
    Handler* handler_ = nullptr;
};

}  // namespace wgs::win32
