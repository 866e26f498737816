// Where the program keeps its files on Windows: beside itself, always; a copy
// of the program's folder is a game of its own, so there is no game folder
// argument and no user configuration folder (a game's shortcut:
// win32_launchers.cpp).
#include <windows.h>

#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_text.h"

namespace wgs::win32 {

StartInfo Win32Platform::startInfo() {
    return StartInfo{};
}

bool Win32Platform::folderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32Platform::makeFolders(const std::string& path) {
    if (folderExists(path)) return true;
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const std::size_t cut = folder.find_last_of("\\/");
    // A path with no folder above it (a drive's root, a bare name) is there or not.
    if (cut == std::string::npos || cut == 0) return false;
    const std::string parent = folder.substr(0, cut);
    if (parent.back() != ':' && !makeFolders(parent)) return false;
    // With the permissions of the folder it is made in, as any folder the user makes there.
    CreateDirectoryW(utf8ToWide(folder).c_str(), nullptr);
    return folderExists(folder);
}

void Win32Platform::useWebDataFolder(const std::string&) {}

}  // namespace wgs::win32
