#include "fake_install.h"

#include <gtest/gtest.h>

#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_files.h"

namespace wgs::win32 {
namespace {

std::wstring folderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// The fake DLLs are built beside the test program.
std::wstring fakeDll(const wchar_t* variant) {
    return folderOf(exePath()) + L"\\fake_webview2_" + variant + L".dll";
}

bool makeFolders(const std::wstring& path) {
    for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

// The registry entry a runtime install leaves, written and removed by the test.
void setInstall(HKEY root, const std::wstring& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, kWebView2ClientStateKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void clearInstalls() {
    // From the view setInstall wrote to: a 64-bit test program would
    // otherwise delete from its own view and leave the entry for the next.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        RegDeleteKeyExW(root, kWebView2ClientStateKey, KEY_WOW64_32KEY, 0);
}

FakeInstall::FakeInstall(const std::wstring& name, const std::wstring& version, const wchar_t* variant) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    base_ = std::wstring(temp) + L"wgs-webview2-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    folder_ = base_ + L"\\Application\\" + version;
    makeFolders(folder_);
    if (variant) {
        const std::wstring dll = runtimeDllPath(folder_);
        makeFolders(folderOf(dll));
        copied_ = CopyFileW(fakeDll(variant).c_str(), dll.c_str(), FALSE) != FALSE;
    }
}
FakeInstall::~FakeInstall() {
    // A loaded DLL stays (the runtime never frees it); its folder may too.
    removeTree(base_);
}
FakeWebView2Record* FakeInstall::load(int mode) {
    HMODULE module = LoadLibraryW(runtimeDllPath(folder_).c_str());
    if (!module) return nullptr;
    auto reset = reinterpret_cast<void(__cdecl*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(module, "fakeWebView2Reset")));
    auto record = reinterpret_cast<FakeWebView2RecordFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "fakeWebView2Record")));
    if (!reset || !record) return nullptr;
    reset(mode);
    return record();
}

}  // namespace wgs::win32
