// The scripted user's steps, the message queue, timers and the virtual clock.
// The program waits for input through pumpOne; when nothing is queued and no
// timer is due, time moves on (while an advance is pending) or the next step
// of the script runs.
#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/sim/sim_internal.h"

namespace wgs {

namespace simdesktop {

std::int64_t toEpoch(const CalendarFields& f) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace simdesktop

// ---- the script ----

void SimDesktop::then(std::function<void()> step) {
    if (inStep_) {
        stepsAddedInStep_.push_back(std::move(step));
    } else {
        steps_.push_back(std::move(step));
    }
}

void SimDesktop::advance(std::int64_t ms) {
    then([this, ms] { advanceTarget_ = nowMs_ + ms; });
}

void SimDesktop::advanceToLocal(const CalendarFields& when) {
    then([this, when] {
        const std::int64_t target = (simdesktop::toEpoch(when) - startEpoch_) * 1000;
        if (target > nowMs_) advanceTarget_ = target;
    });
}

void SimDesktop::runNextStep() {
    auto step = std::move(steps_.front());
    steps_.pop_front();
    inStep_ = true;
    stepsAddedInStep_.clear();
    try {
        step();
    } catch (...) {
        inStep_ = false;
        throw;
    }
    inStep_ = false;
    // Steps a step adds run next, in the order added.
    for (auto it = stepsAddedInStep_.rbegin(); it != stepsAddedInStep_.rend(); ++it) {
        steps_.push_front(std::move(*it));
    }
    stepsAddedInStep_.clear();
}

// ---- the queue ----

bool SimDesktop::runDueTimer() {
    Handle best = 0;
    std::int64_t bestDue = 0;
    for (auto& [h, t] : timers_) {
        if (t.due <= nowMs_ && (!best || t.due < bestDue)) {
            best = h;
            bestDue = t.due;
        }
    }
    if (!best) return false;
    Timer& t = timers_[best];
    // A late tick is not made up: the next one is one period after this one.
    t.due = std::max(t.due + t.period, nowMs_ + 1);
    if (t.due <= nowMs_) t.due = nowMs_ + t.period;
    if (sink_) sink_->onTimer(best);
    return true;
}

void SimDesktop::pumpOne() {
    for (;;) {
        if (!queue_.empty()) {
            auto input = std::move(queue_.front());
            queue_.pop_front();
            input();
            return;
        }
        if (runDueTimer()) return;
        if (advanceTarget_ >= 0) {
            std::int64_t next = advanceTarget_;
            for (auto& [h, t] : timers_) next = std::min(next, t.due);
            nowMs_ = std::max(nowMs_, next);
            if (nowMs_ >= advanceTarget_) advanceTarget_ = -1;
            continue;
        }
        if (steps_.empty()) {
            throw SimStalled{"the program waits for input and the script has no step left"};
        }
        runNextStep();
    }
}

void SimDesktop::pumpPending() {
    while (!queue_.empty()) {
        auto input = std::move(queue_.front());
        queue_.pop_front();
        input();
    }
    while (runDueTimer()) {
    }
}

void SimDesktop::post(std::function<void()> callback) {
    queue_.push_back(std::move(callback));
}

void SimDesktop::enqueue(std::function<void()> input) {
    queue_.push_back(std::move(input));
}

// ---- timers ----

Handle SimDesktop::startTimer(Handle window, int periodMs) {
    require(window);
    if (periodMs <= 0) return 0;
    const Handle h = nextHandle_++;
    timers_[h] = Timer{window, periodMs, nowMs_ + periodMs};
    report("startTimer " + std::to_string(periodMs));
    return h;
}

void SimDesktop::stopTimer(Handle timer) {
    timers_.erase(timer);
}

// ---- clock ----

std::int64_t SimDesktop::calendarSeconds() {
    return startEpoch_ + nowMs_ / 1000;
}

bool SimDesktop::localFields(std::int64_t seconds, CalendarFields& out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return false;
    out = CalendarFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

CalendarFields SimDesktop::localNow() const {
    CalendarFields f;
    const_cast<SimDesktop*>(this)->localFields(startEpoch_ + nowMs_ / 1000, f);
    return f;
}

}  // namespace wgs
