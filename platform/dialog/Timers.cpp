/*
 * Keeps the timers in an unsorted vector and scans it for the earliest due time. takeDue hands out
 * at most one timer a call, so several due at once take several calls. The caller passes in the
 * time; no clock is read here.
 */
#include "platform/dialog/Timers.h"

#include <algorithm>

namespace platform {

namespace {

bool FallsDueEarlier(const TimerList::Timer& a, const TimerList::Timer& b) {
    return a.due < b.due;
}

}  // namespace

void TimerList::set(UINT_PTR id, UINT periodMs, TIMERPROC timerProc, Clock::time_point now) {
    const auto period =
        std::chrono::milliseconds(std::clamp(periodMs, TIMER_MINIMUM_MS, TIMER_MAXIMUM_MS));
    auto found = std::find_if(timers_.begin(), timers_.end(),
                              [id](const Timer& timer) { return timer.id == id; });
    const Timer timer{id, period, now + period, timerProc};
    if (found != timers_.end()) {
        *found = timer;
    } else {
        timers_.push_back(timer);
    }
}

std::optional<TimerList::Timer> TimerList::takeDue(Clock::time_point now) {
    auto earliest = std::min_element(timers_.begin(), timers_.end(), FallsDueEarlier);
    if (earliest == timers_.end() || earliest->due > now) {
        return std::nullopt;
    }
    const Timer due = *earliest;
    // Counted from now, not from the old due time: a 100 ms timer due at 1000 and taken at 1350 is
    // next due at 1450.
    earliest->due = now + earliest->period;
    return due;
}

std::optional<TimerList::Clock::time_point> TimerList::nextDue() const {
    auto earliest = std::min_element(timers_.begin(), timers_.end(), FallsDueEarlier);
    if (earliest == timers_.end()) {
        return std::nullopt;
    }
    return earliest->due;
}

}  // namespace platform
