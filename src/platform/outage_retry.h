// When a page whose server cannot be reached is tried again, on every
// system: after 2 s, then 4, 8, 16 and 32 s, then once a minute, counted for
// one address from its first failure. Another address failing starts the
// count again, and so does a page that loads or a navigation of the
// program's (reset()). The backends show their own page meanwhile and load
// the address again when the time is up.
#pragma once

#include <string>

namespace wgs {

class OutageRetry {
public:
    static constexpr int kFirstDelaySeconds = 2;
    static constexpr int kLongestDelaySeconds = 60;

    // The wait before the next attempt after `failures` (from 1) failed
    // attempts in a row; a count below 1 is taken as the first failure.
    static int delaySeconds(int failures);

    // A load of `address` failed for an outage: the seconds to wait before it
    // is tried again.
    int failed(const std::string& address);
    // The page loaded, or the program navigated: nothing is pending.
    void reset();

    // The address waiting to be tried again (empty: none), and how many
    // times in a row it has failed.
    const std::string& address() const { return address_; }
    int failures() const { return failures_; }

private:
    std::string address_;
    int failures_ = 0;
};

}  // namespace wgs
