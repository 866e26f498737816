// How much of the program the route of movies' loads from other hosts may
// take, on every system. Any page can start loads through the route without
// end (its address is no secret from the page's script), so the route holds
// a bounded share of the program whatever the page does:
//  - loads at work at once: 16 in all, 12 for one view, so that a page never
//    takes every place and another window's game still loads;
//  - loads waiting for a place: 64 in all, 48 for one view, in the order
//    they came; a load beyond is refused at once;
//  - bytes of request and answer bodies the route holds at once: 128 MB in
//    all, counted as they arrive (an answer the server compressed counts as
//    the program holds it, inflated), and given back when the engine lets go
//    of the answer; a load that would pass it fails;
//  - a load's whole time, every hop, policy file and check of its movie
//    included: 10 minutes, room for a 64 MB movie on a line of 1 Mbit/s;
//    and 30 s at most without a byte;
//  - when a view's page goes (another document, or the view itself), every
//    load of that page ends with it.
// What the backends share here makes the decisions (RouteAdmission, with no
// I/O) and keeps the count of bytes (ByteBudget); the backends fetch, time
// and end the loads (gtk/flash/movie_loads.h, win32/webview2_loads.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace wgs::flashloads {

struct RouteLimits {
    std::size_t runningInAll = 16;
    std::size_t runningPerView = 12;
    std::size_t waitingInAll = 64;
    std::size_t waitingPerView = 48;
    // Of 32-bit Windows' 2 GB, with room for the engine's own copies.
    std::size_t heldBytes = 128 * 1024 * 1024;
    std::chrono::milliseconds wholeLoad = std::chrono::minutes(10);
    std::chrono::milliseconds idle = std::chrono::seconds(30);
};

// How long a load that has run for `elapsed` may still wait for its next
// bytes: the idle limit, or what is left of its whole time where that is
// less; zero once its time is up.
std::chrono::milliseconds nextWait(const RouteLimits& limits, std::chrono::milliseconds elapsed);

// Which loads of which views run, wait or are refused. It only decides: the
// backend starts a load it is told to run, ends the loads it is told to
// end, and says when a load has ended. Not thread-safe: a backend whose loads
// end on other threads holds a lock of its own around it.
class RouteAdmission {
public:
    using ViewId = std::uint64_t;
    using LoadId = std::uint64_t;
    enum class Decision { Run, Wait, Refuse };
    struct Admitted {
        Decision decision;
        LoadId load;  // 0 where refused
    };

    explicit RouteAdmission(const RouteLimits& limits = RouteLimits()) : limits_(limits) {}

    // A new load of the view's page: it runs now, waits for a place, or is
    // refused (too many at once).
    Admitted admit(ViewId view);
    // A load that ran or waited has ended, whatever its end: the waiting
    // loads that run now in its place, oldest first. An unknown load changes
    // nothing.
    std::vector<LoadId> end(LoadId load);

    // The view's page is gone: its loads, which the backend ends. The
    // waiting ones are forgotten here at once; the running ones keep their
    // places until the backend says they have ended, since their work may
    // take a moment to stop.
    struct PageLoads {
        std::vector<LoadId> running;
        std::vector<LoadId> waiting;
    };
    PageLoads pageGone(ViewId view);

    std::size_t running() const { return running_.size(); }
    std::size_t waiting() const { return waiting_.size(); }
    std::size_t runningOf(ViewId view) const;
    std::size_t waitingOf(ViewId view) const;
    const RouteLimits& limits() const { return limits_; }

private:
    struct Counts {
        std::size_t running = 0;
        std::size_t waiting = 0;
    };
    struct Waiting {
        LoadId load;
        ViewId view;
    };
    bool mayRun(ViewId view) const;
    void forget(ViewId view, bool wasRunning);

    RouteLimits limits_;
    LoadId last_ = 0;
    std::map<LoadId, ViewId> running_;
    std::deque<Waiting> waiting_;
    std::map<ViewId, Counts> views_;
};

// The bytes of bodies the route holds at once, across threads: a load takes
// its share before it holds the bytes and gives it back once they are gone.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t capacity) : capacity_(capacity) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Takes `bytes`; false, taking nothing, where that would pass the capacity.
    bool take(std::size_t bytes);
    void giveBack(std::size_t bytes);
    std::size_t held() const { return held_.load(); }
    // The most ever held at once, for tests and measurements.
    std::size_t most() const { return most_.load(); }
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> most_{0};
};

// The budget of the whole process. Never destroyed: loads on other threads
// may still give bytes back while the process runs its exit.
ByteBudget& routeBytes();

}  // namespace wgs::flashloads
