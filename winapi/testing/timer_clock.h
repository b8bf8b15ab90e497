#pragma once

#include <chrono>
#include <cstddef>

namespace winapi::testing {

// For the scope, ThreadPoolTimer's time stands still until advance moves it. Make it before the
// timers it is to drive.
class ScopedManualTimerClock {
public:
    ScopedManualTimerClock();
    ~ScopedManualTimerClock();
    ScopedManualTimerClock(const ScopedManualTimerClock&) = delete;
    ScopedManualTimerClock& operator=(const ScopedManualTimerClock&) = delete;

    // Moves time on and starts the ticks that fall due (on the system's pool, where they run
    // a little later); returns how many ticks were started.
    std::size_t advance(std::chrono::nanoseconds by);
};

} // namespace winapi::testing
