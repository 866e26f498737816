// Keeping the machine awake while a timed power-off is armed.
//
// Like the shutdown table (win32_shutdown.h), every call goes through a table
// of function pointers: the program fills it with the system's functions, a
// test with fakes, so that no test ever changes the machine's power state.
#pragma once

#include <windows.h>

#include <string>

namespace wgs::win32 {

struct PowerFunctions {
    EXECUTION_STATE(WINAPI* setThreadExecutionState)(EXECUTION_STATE) = nullptr;
    // Windows 7 and later (looked up by name, null before): a power request
    // carries the reason, which `powercfg /requests` shows.
    HANDLE(WINAPI* powerCreateRequest)(PREASON_CONTEXT) = nullptr;
    BOOL(WINAPI* powerSetRequest)(HANDLE, POWER_REQUEST_TYPE) = nullptr;
    BOOL(WINAPI* closeHandle)(HANDLE) = nullptr;

    // The real functions of this system.
    static PowerFunctions system();
};

// Holds the machine awake on idle from the first hold() until the process
// ends. Calls come from the thread that runs the windows, which lives as
// long as the process: the execution state is that thread's.
class KeepAwake {
public:
    explicit KeepAwake(const PowerFunctions& functions) : f_(functions) {}
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // True when the system took the request; a later call replaces the reason.
    bool hold(const std::wstring& why);

private:
    PowerFunctions f_;
    HANDLE request_ = nullptr;
};

}  // namespace wgs::win32
