// A game's saves on Windows: the system's folder dialog, the yes-or-no
// question, the files under a folder and reads with a bound through the
// file API, and the page's movie hosts and storage through the WebView2
// view's DevTools protocol (webview2_storage.h), which the page's scripts
// cannot stand in for. The WebBrowser control's pane hands out none of
// them, so the menu offers the items only where the runtime is used.
// The folder dialog and the shell items it takes came with Windows Vista's
// shell (the level _WIN32_IE 0x0700 names), as old as the program needs.
#undef _WIN32_IE
#define _WIN32_IE 0x0700
#include <windows.h>
// The declarations below build on windows.h.
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "platform/devtools_saves.h"
#include "platform/win32/webview2_pane.h"
#include "platform/win32/webview2_storage.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

namespace {

// Releases a COM object when it goes.
struct Releaser {
    void operator()(IUnknown* object) const {
        if (object) object->Release();
    }
};
template <typename T>
using Held = std::unique_ptr<T, Releaser>;

// The folder the dialog opens in when it has not been used before: the
// user's own, as the program's other systems start from the home folder.
void startInProfile(IFileDialog* dialog) {
    PWSTR profile = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile))) return;
    IShellItem* item = nullptr;
    if (SUCCEEDED(
            SHCreateItemFromParsingName(profile, nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)))) {
        dialog->SetDefaultFolder(item);
        item->Release();
    }
    CoTaskMemFree(profile);
}

// A name found in a folder as UTF-8, where it comes back the same: a name
// that no UTF-8 can hold (a lone surrogate) could not be opened again.
bool utf8Name(const wchar_t* name, std::string& out) {
    const std::wstring wide = name;
    out = wideToUtf8(wide);
    return !out.empty() && utf8ToWide(out) == wide;
}

void walk(const std::wstring& folder, std::vector<std::string>& prefix,
          std::vector<std::vector<std::string>>& files) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (files.size() >= kMaxListedFiles) break;
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // Links, junctions and mount points are neither followed nor listed.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) continue;
        std::string part;
        if (!utf8Name(found.cFileName, part)) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (prefix.size() >= static_cast<std::size_t>(kMaxListingDepth)) continue;
            prefix.push_back(part);
            walk(folder + L"\\" + name, prefix, files);
            prefix.pop_back();
        } else {
            prefix.push_back(part);
            files.push_back(prefix);
            prefix.pop_back();
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool Win32Platform::canMoveGameSaves() {
    // Asked when the menu is made, before the first pane: the runtime is
    // started then, as the pane would start it.
    return runtimeReady();
}

bool Win32Platform::chooseFolder(Handle owner, const std::string& title, std::string& path) {
    IFileOpenDialog* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&made))) ||
        !made) {
        return false;
    }
    const Held<IFileOpenDialog> dialog(made);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Hidden folders too: the stand-alone player kept its saves in one
    // (%APPDATA%\Macromedia\Flash Player\#SharedObjects).
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_FORCESHOWHIDDEN | FOS_NOCHANGEDIR);
    dialog->SetTitle(gbkToWide(title).c_str());
    startInProfile(dialog.get());
    if (FAILED(dialog->Show(windowOf(owner)))) return false;
    IShellItem* result = nullptr;
    if (FAILED(dialog->GetResult(&result)) || !result) return false;
    const Held<IShellItem> chosen(result);
    PWSTR name = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return false;
    const std::wstring folder = name;
    CoTaskMemFree(name);
    path = wideToUtf8(folder);
    return !path.empty();
}

bool Win32Platform::askYesNo(const MessageBoxRequest& request) {
    // Modal to the whole program, as the question must be answered first.
    return MessageBoxW(nullptr, gbkToWide(request.text).c_str(), gbkToWide(request.caption).c_str(),
                       request.flags | MB_TASKMODAL) == IDYES;
}

bool Win32Platform::listFilesUnder(const std::string& folder, std::vector<std::vector<std::string>>& files) {
    files.clear();
    const std::wstring wide = utf8ToWide(folder);
    if (wide.empty()) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::wstring root = wide;
    while (root.size() > 1 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    std::vector<std::string> prefix;
    walk(root, prefix, files);
    return true;
}

BoundedRead Win32Platform::readFileUpTo(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const std::wstring wide = utf8ToWide(path);
    if (wide.empty()) return BoundedRead::Failed;
    HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return BoundedRead::Failed;
    // A file on a disk only: not a pipe, a console or a device.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return BoundedRead::Failed;
    }
    // The size the file claims decides nothing: it may grow while it is read.
    std::string content;
    bool ok = true;
    char buffer[64 * 1024];
    while (content.size() <= maxBytes) {
        // One byte past the bound tells a file that holds more.
        const std::size_t room = maxBytes - content.size();
        const DWORD want = static_cast<DWORD>(room < sizeof buffer ? room + 1 : sizeof buffer);
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        content.append(buffer, got);
    }
    CloseHandle(file);
    if (!ok) return BoundedRead::Failed;
    if (content.size() > maxBytes) return BoundedRead::TooLarge;
    bytes.swap(content);
    return BoundedRead::Read;
}

namespace {

// The view of a runtime's pane, or null for the control's pane (where the
// control stands in for the view too).
webview2::ICoreWebView2* runtimeView(WebViewPane* pane) {
    return pane && !pane->standIn() ? pane->view() : nullptr;
}

}  // namespace

bool Win32Platform::browserMovieHosts(Handle browser, std::vector<std::string>& hosts) {
    hosts.clear();
    Node* n = node(browser);
    webview2::ICoreWebView2* view = runtimeView(n ? n->webview : nullptr);
    if (!view) return false;
    // The page's address as the engine holds it, not as a page or the
    // program's own outage page would say.
    LPWSTR source = nullptr;
    if (FAILED(view->get_Source(&source)) || !source) return false;
    const std::string page = wideToUtf8(source);
    CoTaskMemFree(source);
    return devtools::movieHosts(devToolsOf(view, messageWindow_), page, hosts);
}

bool Win32Platform::browserReadStorage(Handle browser,
                                       std::vector<std::pair<std::string, std::string>>& items) {
    items.clear();
    Node* n = node(browser);
    webview2::ICoreWebView2* view = runtimeView(n ? n->webview : nullptr);
    return view && devtools::readStorage(devToolsOf(view, messageWindow_), items);
}

bool Win32Platform::browserWriteStorage(Handle browser,
                                        const std::vector<std::pair<std::string, std::string>>& items) {
    Node* n = node(browser);
    webview2::ICoreWebView2* view = runtimeView(n ? n->webview : nullptr);
    return view && devtools::writeStorage(devToolsOf(view, messageWindow_), items);
}

}  // namespace wgs::win32
