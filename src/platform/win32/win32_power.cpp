#include "platform/win32/win32_power.h"

namespace wgs::win32 {

PowerFunctions PowerFunctions::system() {
    PowerFunctions f;
    f.setThreadExecutionState = &SetThreadExecutionState;
    f.closeHandle = &CloseHandle;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        f.powerCreateRequest = reinterpret_cast<HANDLE(WINAPI*)(PREASON_CONTEXT)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "PowerCreateRequest")));
        f.powerSetRequest = reinterpret_cast<BOOL(WINAPI*)(HANDLE, POWER_REQUEST_TYPE)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "PowerSetRequest")));
    }
    return f;
}

KeepAwake::~KeepAwake() {
    // The process is ending: the request goes with it either way.
    if (request_ && f_.closeHandle) f_.closeHandle(request_);
}

bool KeepAwake::hold(const std::wstring& why) {
    // ES_CONTINUOUS keeps the state until this thread sets another or ends.
    const bool held =
        f_.setThreadExecutionState && f_.setThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    if (f_.powerCreateRequest && f_.powerSetRequest) {
        std::wstring reason = why;
        REASON_CONTEXT context{};
        context.Version = POWER_REQUEST_CONTEXT_VERSION;
        context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        context.Reason.SimpleReasonString = &reason[0];
        HANDLE request = f_.powerCreateRequest(&context);
        if (request && request != INVALID_HANDLE_VALUE) {
            if (f_.powerSetRequest(request, PowerRequestSystemRequired)) {
                // The new request holds the machine before the old one lets go.
                if (request_ && f_.closeHandle) f_.closeHandle(request_);
                request_ = request;
            } else if (f_.closeHandle) {
                f_.closeHandle(request);
            }
        }
    }
    return held;
}

}  // namespace wgs::win32
