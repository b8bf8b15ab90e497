/*
 * Periodic timers keep a shared state that TimerService holds in its schedule, and it runs the
 * handler on the system pool every period. Cancel marks the state and removes it from the
 * schedule.
 */
#include "winapi/thread_pool_timer.h"

#include <algorithm>

#include "winapi/src/timer_service.h"

namespace winrt::Windows::System::Threading {

using winapi::detail::TimerService;

ThreadPoolTimer ThreadPoolTimer::CreatePeriodicTimer(const TimerElapsedHandler& handler,
                                                     const Foundation::TimeSpan& period)
{
    if (!handler) {
        throw hresult_invalid_argument();
    }
    auto state = std::make_shared<impl::TimerState>();
    state->handler = handler;
    // The period is raised to at least 1 ms, so a zero period becomes 1 ms. With a zero period,
    // the rescheduling loop would put the entry back at the current time and never finish.
    state->period = std::max<Foundation::TimeSpan>(period, std::chrono::milliseconds(1));
    TimerService::instance().start(state);
    return ThreadPoolTimer(std::move(state));
}

Foundation::TimeSpan ThreadPoolTimer::Period() const
{
    // A timer with no state reports a zero period.
    return state_ ? state_->period : Foundation::TimeSpan{};
}

void ThreadPoolTimer::Cancel() const
{
    if (!state_) {
        return;
    }
    // The flag is set first because ticks already handed to the pool check it and skip the
    // handler, while cancel only removes future ticks.
    state_->cancelled = true;
    TimerService::instance().cancel(state_.get());
}

} // namespace winrt::Windows::System::Threading
