// A runtime install of the tests' own for the fake runtime DLLs
// (fake_webview2.h): a folder named after a version with a copy of a fake
// DLL where the runtime has its DLL, and the registry entry pointing at it.
#pragma once

#include <windows.h>

#include <string>

#include "fake_webview2.h"

namespace wgs::win32 {

// The registry entry a runtime install leaves (per-user under
// HKEY_CURRENT_USER, machine-wide under HKEY_LOCAL_MACHINE), written and
// removed by the tests.
void setInstall(HKEY root, const std::wstring& folder);
void clearInstalls();

// <temp>\wgs-webview2-<process>-<name>\Application\<version>, with a copy
// of the fake DLL `variant` ("runtime", "noentry") where the runtime has its
// DLL, or none for null. Removed again when it goes.
class FakeInstall {
public:
    FakeInstall(const std::wstring& name, const std::wstring& version, const wchar_t* variant);
    ~FakeInstall();
    FakeInstall(const FakeInstall&) = delete;
    FakeInstall& operator=(const FakeInstall&) = delete;
    const std::wstring& folder() const { return folder_; }
    bool copied() const { return copied_; }
    // The fake DLL as the runtime will load it, told how to behave; null
    // when it cannot be loaded.
    FakeWebView2Record* load(int mode);

private:
    std::wstring base_;
    std::wstring folder_;
    bool copied_ = false;
};

}  // namespace wgs::win32
