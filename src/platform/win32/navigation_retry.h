// Riding out an outage: a top-level navigation of a pane that fails because
// the network or the server cannot be reached is tried again by itself, a
// little later each time (2, 4, 8, 16, 32 s, then every 60 s) until the
// page loads. Pure state; the pane runs the timer and the navigation.
#pragma once

#include <string>

namespace wgs::win32 {

// Whether a NavigateError status says that the network or the server could
// not be reached (no connection, no name, a timeout, a dropped transfer).
// HTTP statuses (the server answered) and a navigation the user stopped are
// no outage.
bool isOutage(long status);

// Seconds to wait before retry number `attempt` (from 0).
int retryDelaySeconds(int attempt);

// The page the program shows while it waits: the exe's own resource
// retry.html, told the wait, the attempt and the address after its '#'
// ("res://C:\Games\webgame-shell.exe/retry.html#4|2|http%3A%2F%2F..."). Empty when
// the exe's path cannot stand in such an address ('#' or '%' in it): the
// control's own error page is shown then.
std::wstring retryPageAddress(const std::wstring& exePath, int seconds, int attempt,
                              const std::wstring& address);

class NavigationRetry {
public:
    // The pane's top-level navigation to `address` failed with `status`.
    // True when a retry is now due, after delayMs(); an address that failed
    // before keeps its count, a new one starts again at the first delay.
    bool failed(const std::wstring& address, long status);
    // The page loaded: nothing is due and the next outage starts afresh.
    void loaded();
    // The program navigated (a new address, a reload): the due retry is dropped.
    void cancel();

    bool due() const { return due_; }
    int delayMs() const { return delayMs_; }
    const std::wstring& address() const { return address_; }
    // How many times in a row the address has failed.
    int attempts() const { return attempts_; }
    // The due retry is being made now: its address.
    std::wstring take();

private:
    std::wstring address_;
    int attempts_ = 0;
    int delayMs_ = 0;
    bool due_ = false;
};

}  // namespace wgs::win32
