// The WebBrowser control's per-program settings in the user's registry.
//
// Unless a program says otherwise, the control shows every page the way a
// browser of 2006 did (IE7 document mode): no canvas, no HTML5 audio, no
// modern script, which leaves nearly every web game of today blank. The
// control reads its document mode for a program from
//   HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Main\FeatureControl
//     \FEATURE_BROWSER_EMULATION, value named after the exe's file name,
// when the first control of the process is made. The program writes that one
// value (11001: the newest mode the installed engine has) and nothing else,
// under the user's own hive only, and only when it is missing or different.
//
// Every registry call goes through a table of functions, so that tests can
// check what is written without touching the registry.
#pragma once

#include <windows.h>

#include <string>

namespace wgs::win32 {

struct RegistryFunctions {
    LSTATUS(WINAPI* createKey)
    (HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) = nullptr;
    LSTATUS(WINAPI* queryValue)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) = nullptr;
    LSTATUS(WINAPI* setValue)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) = nullptr;
    LSTATUS(WINAPI* closeKey)(HKEY) = nullptr;

    // The real functions of this system.
    static RegistryFunctions system();
};

// The key, under HKEY_CURRENT_USER, and the mode the program asks for.
extern const wchar_t kBrowserEmulationKey[];
constexpr DWORD kEdgeDocumentMode = 11001;

enum class FeatureSetting {
    AlreadySet,  // the value was right: nothing written
    Written,     // the value was missing or different and is right now
    Failed,      // the key could not be opened or the value not written
};

// Sets the document mode of the exe named `exeName` (a file name, no folder).
FeatureSetting ensureStandardsMode(const RegistryFunctions& registry, const std::wstring& exeName);

// The file name of a module path: what follows its last '\' or '/'.
std::wstring fileNameOf(const std::wstring& path);

}  // namespace wgs::win32
