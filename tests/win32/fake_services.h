// Fakes of the system services the platform calls through tables of
// functions: keeping the machine awake and the process's audio session. Every
// platform of the Windows tests is made with them, so that no test ever
// changes the machine's power state or its sound.
#pragma once

#include <windows.h>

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
};

// The record every fake writes to; cleared by resetServiceRecord().
ServiceRecord& serviceRecord();
void resetServiceRecord();

// The tables with every function a fake.
Win32Services fakeServices();

}  // namespace wgs::win32
