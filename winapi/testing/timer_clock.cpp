#include "winapi/testing/timer_clock.h"

#include "winapi/src/timer_service.h"

namespace winapi::testing {

ScopedManualTimerClock::ScopedManualTimerClock()
{
    detail::TimerService::instance().useManualClock();
}

ScopedManualTimerClock::~ScopedManualTimerClock()
{
    detail::TimerService::instance().useRealClock();
}

std::size_t ScopedManualTimerClock::advance(std::chrono::nanoseconds by)
{
    return detail::TimerService::instance().advanceManualClock(by);
}

} // namespace winapi::testing
