// The shutdown table as a fake: every call is recorded and answered as the
// test configured it, so the shutdown paths run without ever reaching the
// machine's own power service.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop.h"

namespace wgs {

bool FakeShutdownApi::getVersionEx(OsVersionInfo& info) {
    calls.push_back({"GetVersionExA", info.sizeOfStruct, 0});
    info.platformId = platformId;
    info.majorVersion = 6;
    info.minorVersion = 1;
    return true;
}

bool FakeShutdownApi::openProcessToken(std::uint32_t access, TokenHandle& token) {
    calls.push_back({"OpenProcessToken", access, 0});
    if (!openTokenSucceeds) {
        lastError_ = 5;  // access denied
        return false;
    }
    token = 0x44;
    return true;
}

bool FakeShutdownApi::lookupPrivilegeValue(const char* name, Luid& luid) {
    calls.push_back({std::string("LookupPrivilegeValueA:") + (name ? name : ""), 0, 0});
    luid.lowPart = 19;  // the shutdown privilege's usual value
    luid.highPart = 0;
    if (!lookupSucceeds) lastError_ = 1313;  // no such privilege
    return lookupSucceeds;
}

bool FakeShutdownApi::adjustTokenPrivileges(TokenHandle token, const Luid& luid, std::uint32_t attributes) {
    calls.push_back({"AdjustTokenPrivileges", static_cast<std::uint32_t>(token), attributes});
    (void)luid;
    lastError_ = adjustSucceeds ? lastErrorAfterAdjust : 6;
    return adjustSucceeds;
}

std::uint32_t FakeShutdownApi::getLastError() {
    return lastError_;
}

bool FakeShutdownApi::closeHandle(TokenHandle token) {
    calls.push_back({"CloseHandle", static_cast<std::uint32_t>(token), 0});
    return true;
}

bool FakeShutdownApi::exitWindowsEx(std::uint32_t flags, std::uint32_t reason) {
    calls.push_back({"ExitWindowsEx", flags, reason});
    return exitWindowsResult;
}

bool FakeShutdownApi::setSystemPowerState(bool suspend, bool force) {
    calls.push_back({"SetSystemPowerState", suspend ? 1u : 0u, force ? 1u : 0u});
    return powerStateResult;
}

std::vector<FakeShutdownApi::Call> FakeShutdownApi::shutdownCalls() const {
    std::vector<Call> out;
    for (const auto& c : calls) {
        if (c.function == "ExitWindowsEx" || c.function == "SetSystemPowerState") out.push_back(c);
    }
    return out;
}

}  // namespace wgs
