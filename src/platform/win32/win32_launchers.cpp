// Launchers of the user's on Windows: shortcuts (shell links) on the user's
// desktop, made and read back through the shell's own link object; the
// page's icon as the runtime encodes it; the program's own icon.
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/webview2_pane.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

namespace {

// Long paths included: the shell's link keeps paths of any length.
constexpr int kPathRoom = 32768;

// COM on this thread for as long as it lives, where it is not on already.
class ComOnThread {
public:
    ComOnThread() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComOnThread() {
        if (started_) CoUninitialize();
    }
    ComOnThread(const ComOnThread&) = delete;
    ComOnThread& operator=(const ComOnThread&) = delete;

private:
    bool started_;
};

IShellLinkW* newLink() {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return nullptr;
    return link;
}

IPersistFile* fileOf(IShellLinkW* link) {
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return nullptr;
    return file;
}

bool readLink(const std::wstring& path, ShellLink& out) {
    IShellLinkW* link = newLink();
    if (!link) return false;
    IPersistFile* file = fileOf(link);
    bool ok = file && SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    if (ok) {
        std::vector<wchar_t> text(kPathRoom);
        // The path as written, not resolved: reading a link changes nothing.
        ok = SUCCEEDED(link->GetPath(text.data(), kPathRoom, nullptr, SLGP_RAWPATH));
        if (ok) out.target = wideToUtf8(text.data());
        text[0] = 0;
        if (SUCCEEDED(link->GetArguments(text.data(), kPathRoom))) out.arguments = wideToUtf8(text.data());
        text[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(text.data(), kPathRoom)))
            out.workingFolder = wideToUtf8(text.data());
        text[0] = 0;
        int index = 0;
        if (SUCCEEDED(link->GetIconLocation(text.data(), kPathRoom, &index)))
            out.icon = wideToUtf8(text.data());
    }
    if (file) file->Release();
    link->Release();
    return ok;
}

}  // namespace

std::wstring systemDesktopFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

LauncherFolders Win32Platform::launcherFolders() {
    LauncherFolders folders;
    const std::wstring desktop = desktopFolder_ ? desktopFolder_() : std::wstring();
    const DWORD attributes = desktop.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(desktop.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        folders.desktop = wideToUtf8(desktop);
    return folders;
}

std::string Win32Platform::textToUtf8(const std::string& text) {
    return wideToUtf8(gbkToWide(text));
}

bool Win32Platform::browserIconPng(Handle browser, std::string& png) {
    png.clear();
    Node* n = node(browser);
    return n && n->webview && n->webview->iconPng(png, kMostPageIconBytes);
}

std::string Win32Platform::programIconPng() {
    HRSRC resource = FindResourceW(instance_, L"PROGRAM_PNG", MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = resource ? LoadResource(instance_, resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return bytes ? std::string(bytes, SizeofResource(instance_, resource)) : std::string();
}

bool Win32Platform::makeExecutable(const std::string&) {
    return false;
}

bool Win32Platform::listShellLinks(const std::string& folder, std::size_t most,
                                   std::vector<ShellLink>& links) {
    links.clear();
    const std::wstring base = utf8ToWide(folder);
    if (base.empty()) return false;
    ComOnThread com;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"\\*.lnk").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ShellLink link;
        link.path = wideToUtf8(base + L"\\" + found.cFileName);
        if (readLink(base + L"\\" + found.cFileName, link)) links.push_back(link);
    } while (links.size() < most && FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool Win32Platform::writeShellLink(const ShellLink& shortcut) {
    const std::wstring path = utf8ToWide(shortcut.path);
    if (path.empty()) return false;
    ComOnThread com;
    IShellLinkW* link = newLink();
    if (!link) return false;
    bool ok =
        SUCCEEDED(link->SetPath(utf8ToWide(shortcut.target).c_str())) &&
        SUCCEEDED(link->SetArguments(utf8ToWide(shortcut.arguments).c_str())) &&
        SUCCEEDED(link->SetWorkingDirectory(utf8ToWide(shortcut.workingFolder).c_str())) &&
        (shortcut.icon.empty() || SUCCEEDED(link->SetIconLocation(utf8ToWide(shortcut.icon).c_str(), 0)));
    // Saved beside, then moved over the old one: a link cut short never replaces it.
    const std::wstring part = path + L".part";
    IPersistFile* file = ok ? fileOf(link) : nullptr;
    ok = file && SUCCEEDED(file->Save(part.c_str(), TRUE));
    if (file) file->Release();
    link->Release();
    ok = ok && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        DeleteFileW(part.c_str());
        return false;
    }
    // The desktop shows the new name and icon at once.
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, path.c_str(), nullptr);
    return true;
}

bool Win32Platform::removeFile(const std::string& path) {
    const std::wstring wide = utf8ToWide(path);
    if (wide.empty() || !DeleteFileW(wide.c_str())) return false;
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, wide.c_str(), nullptr);
    return true;
}

}  // namespace wgs::win32
