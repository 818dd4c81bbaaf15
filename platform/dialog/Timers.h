// The window's timers. A timer is due once its period has passed since it was last delivered, and
// delivering it starts the next period from then: a slow dialog procedure gets one late tick, not
// a burst of the ticks it missed.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/Win32.h"

namespace platform {

class TimerList {
  public:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        UINT_PTR id;
        Clock::duration period;
        Clock::time_point due;
        TIMERPROC timerProc;
    };

    // Starts the timer, or restarts it with the new period when the identifier is taken.
    void set(UINT_PTR id, UINT periodMs, TIMERPROC timerProc, Clock::time_point now);
    // The timer due longest ago at now, if any, with its next period started at now.
    std::optional<Timer> takeDue(Clock::time_point now);
    // When the next timer falls due; nullopt without timers.
    std::optional<Clock::time_point> nextDue() const;

  private:
    std::vector<Timer> timers_;
};

// The shortest and longest periods a window timer has; others are brought into this range.
inline constexpr UINT TIMER_MINIMUM_MS = 10;
inline constexpr UINT TIMER_MAXIMUM_MS = 0x7FFFFFFF;

}  // namespace platform
