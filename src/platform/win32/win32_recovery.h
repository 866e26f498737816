// What keeps a game on show through the night without anyone at the keys.
//
// A top-level navigation of a pane that fails because the network or the
// server cannot be reached is tried again by itself, a little later each time
// (platform/outage_retry.h: 2, 4, 8, 16, 32 s, then every 60 s) until the page loads, while our own
// page from the exe's resources (retry.html) says so and counts down. F5 then
// loads the game at once; a navigation the program starts, or one the page
// makes elsewhere, drops the pending retry. A load the user stops is no
// outage.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/outage_retry.h"

namespace wgs::win32 {

// Whether a NavigateError status says that the network or the server could
// not be reached (no connection, no name, a timeout, a dropped transfer).
// HTTP statuses (the server answered) and a navigation the user stopped are
// no outage.
bool isOutage(long status);

// The page the program shows while it waits: the exe's own resource
// retry.html, told the wait, the attempt and the address after its '#'
// ("res://C:\Games\webgame-shell.exe/retry.html#4|2|http%3A%2F%2F..."). Empty when
// the exe's path cannot stand in such an address ('#' or '%' in it): the
// control's own error page is shown then.
std::wstring retryPageAddress(const std::wstring& exePath, int seconds, int attempt,
                              const std::wstring& address);

// The retry's state alone: which address failed, how often, and when it is
// tried again.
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
    int attempts() const { return retry_.failures(); }
    // The due retry is being made now: its address.
    std::wstring take();

private:
    OutageRetry retry_;
    std::wstring address_;
    int delayMs_ = 0;
    bool due_ = false;
};

// The retry wired to one pane: its timer and posted message run on the
// pane's window, and it loads through the pane. The pane hands it the events
// of its top-level frame only; a frame's failure is the page's business.
class PageKeeper {
public:
    using Load = std::function<void(const std::wstring& address)>;

    // `window` is the pane's window, `load` the pane's own navigation.
    void attach(HWND window, Load load);
    // The pane's window is going: no timer is left running on it.
    void stop();

    // The program asked for a page (an address, a reload): a pending retry
    // is dropped.
    void programNavigated();
    // The address F5 loads: while our page stands in for the game, the
    // game's; empty when the control's own reload will do.
    std::wstring standingInFor() const;

    // The page is about to go to `address`: somewhere else than the game
    // waited for (a link on the error page, say), no retry pulls it back.
    void beforeNavigate(const std::wstring& address);
    // The navigation to `address` failed with `status`; true when the
    // control's own error page is to be cancelled because ours follows.
    bool navigateError(const std::wstring& address, long status);
    void documentComplete(const std::wstring& address);
    // The keeper's timer and posted message arrive at the pane's window:
    // true when `message` was the keeper's.
    bool handleMessage(UINT message, WPARAM wParam);

    const NavigationRetry& retry() const { return retry_; }

private:
    void retryNow();
    void showRetryPage();

    HWND window_ = nullptr;
    Load load_;
    NavigationRetry retry_;
    bool showingErrorPage_ = false;  // a failed navigation's error page is on its way
    std::wstring retryPage_;         // our page for the outage, shown once the failed navigation has ended
};

}  // namespace wgs::win32
