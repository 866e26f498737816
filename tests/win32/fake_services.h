// Fakes of the system services the platform calls through tables of
// functions: keeping the machine awake, the process's audio session, the
// registry and the user's desktop folder. Every platform of the Windows tests is made with them, so that no
// test ever changes the machine's power state, its sound or its registry.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace wgs::win32 {

struct ServiceRecord {
    // Keeping awake.
    std::vector<EXECUTION_STATE> executionStates;
    std::vector<DWORD> executionThreads;
    std::vector<std::wstring> requestReasons;
    std::vector<POWER_REQUEST_TYPE> requestTypes;
    std::vector<HANDLE> requestsClosed;
    // The audio session.
    bool haveDevice = true;
    std::vector<std::string> audioCalls;  // in order: "create", "endpoint render console", ...
    bool sessionMuted = false;
    int liveAudioObjects = 0;  // references not given back
    // The registry: one key's values by name, every key asked for
    // ("HKCU\\path", with the access asked), every value written, in order.
    struct RegistryValue {
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    std::map<std::wstring, RegistryValue> registryValues;
    std::vector<std::wstring> keysOpened;
    std::vector<REGSAM> keysAccess;
    std::vector<std::wstring> valuesWritten;
    int keysOpen = 0;  // opened and not closed
    LSTATUS createKeyAnswer = ERROR_SUCCESS;
    LSTATUS setValueAnswer = ERROR_SUCCESS;
};

// The record every fake writes to; cleared by resetServiceRecord().
ServiceRecord& serviceRecord();
void resetServiceRecord();

// The tables with every function a fake.
Win32Services fakeServices();
// The desktop folder the fakes give: a folder of the test process's own.
std::wstring fakeDesktop();

}  // namespace wgs::win32
