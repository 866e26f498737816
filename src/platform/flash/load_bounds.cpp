#include "platform/flash/load_bounds.h"

#include <algorithm>

namespace wgs::flashloads {

std::chrono::milliseconds nextWait(const RouteLimits& limits, std::chrono::milliseconds elapsed) {
    if (elapsed >= limits.wholeLoad) return std::chrono::milliseconds(0);
    return std::min(limits.idle, limits.wholeLoad - elapsed);
}

bool RouteAdmission::mayRun(ViewId view) const {
    if (running_.size() >= limits_.runningInAll) return false;
    const auto found = views_.find(view);
    return found == views_.end() || found->second.running < limits_.runningPerView;
}

RouteAdmission::Admitted RouteAdmission::admit(ViewId view) {
    if (mayRun(view)) {
        const LoadId load = ++last_;
        running_.emplace(load, view);
        ++views_[view].running;
        return {Decision::Run, load};
    }
    if (waiting_.size() >= limits_.waitingInAll || waitingOf(view) >= limits_.waitingPerView) {
        return {Decision::Refuse, 0};
    }
    const LoadId load = ++last_;
    waiting_.push_back({load, view});
    ++views_[view].waiting;
    return {Decision::Wait, load};
}

void RouteAdmission::forget(ViewId view, bool wasRunning) {
    const auto found = views_.find(view);
    if (found == views_.end()) return;
    --(wasRunning ? found->second.running : found->second.waiting);
    if (found->second.running == 0 && found->second.waiting == 0) views_.erase(found);
}

std::vector<RouteAdmission::LoadId> RouteAdmission::end(LoadId load) {
    std::vector<LoadId> next;
    const auto ran = running_.find(load);
    if (ran == running_.end()) {
        const auto waited = std::find_if(waiting_.begin(), waiting_.end(),
                                         [load](const Waiting& w) { return w.load == load; });
        if (waited != waiting_.end()) {
            const ViewId view = waited->view;
            waiting_.erase(waited);
            forget(view, false);
        }
        return next;
    }
    const ViewId view = ran->second;
    running_.erase(ran);
    forget(view, true);
    // The oldest waiting load whose view has a place left: a view at its own
    // limit lets the loads of other views pass.
    for (auto it = waiting_.begin(); it != waiting_.end() && running_.size() < limits_.runningInAll;) {
        if (!mayRun(it->view)) {
            ++it;
            continue;
        }
        const Waiting w = *it;
        it = waiting_.erase(it);
        forget(w.view, false);
        running_.emplace(w.load, w.view);
        ++views_[w.view].running;
        next.push_back(w.load);
    }
    return next;
}

RouteAdmission::PageLoads RouteAdmission::pageGone(ViewId view) {
    PageLoads loads;
    for (const auto& [load, of] : running_) {
        if (of == view) loads.running.push_back(load);
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->view != view) {
            ++it;
            continue;
        }
        loads.waiting.push_back(it->load);
        it = waiting_.erase(it);
        forget(view, false);
    }
    return loads;
}

std::size_t RouteAdmission::runningOf(ViewId view) const {
    const auto found = views_.find(view);
    return found == views_.end() ? 0 : found->second.running;
}

std::size_t RouteAdmission::waitingOf(ViewId view) const {
    const auto found = views_.find(view);
    return found == views_.end() ? 0 : found->second.waiting;
}

bool ByteBudget::take(std::size_t bytes) {
    std::size_t now = held_.load();
    do {
        if (bytes > capacity_ - now) return false;
    } while (!held_.compare_exchange_weak(now, now + bytes));
    std::size_t most = most_.load();
    while (now + bytes > most && !most_.compare_exchange_weak(most, now + bytes)) {
    }
    return true;
}

void ByteBudget::giveBack(std::size_t bytes) {
    held_.fetch_sub(bytes);
}

ByteBudget& routeBytes() {
    static ByteBudget& budget = *new ByteBudget(RouteLimits().heldBytes);
    return budget;
}

}  // namespace wgs::flashloads
