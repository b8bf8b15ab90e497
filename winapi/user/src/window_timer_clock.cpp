// The clock of window timers, which tests can make manual.

#include <atomic>
#include <mutex>

#include "winapi/src/desktop_model.h"
#include "winapi/src/event_loop.h"

namespace winapi::detail {

namespace {

struct ManualClock {
    std::atomic<bool> manual{false};
    std::mutex mutex;
    std::chrono::steady_clock::time_point now;
};

ManualClock& manualClock()
{
    static auto* clock = new ManualClock;
    return *clock;
}

} // namespace

std::chrono::steady_clock::time_point windowTimerNow()
{
    auto& clock = manualClock();
    if (!clock.manual.load(std::memory_order_acquire)) {
        return std::chrono::steady_clock::now();
    }
    std::lock_guard lock(clock.mutex);
    return clock.now;
}

bool windowTimerClockIsManual()
{
    return manualClock().manual.load(std::memory_order_acquire);
}

void setManualWindowTimerClock(bool manual)
{
    auto& clock = manualClock();
    {
        std::lock_guard lock(clock.mutex);
        // Time never runs backwards for the timers that stay.
        clock.now = std::max(clock.now, std::chrono::steady_clock::now());
    }
    clock.manual.store(manual, std::memory_order_release);
    EventLoop::wakeAll();
}

void advanceManualWindowTimerClock(std::chrono::milliseconds by)
{
    auto& clock = manualClock();
    {
        std::lock_guard lock(clock.mutex);
        clock.now += by;
    }
    EventLoop::wakeAll();
}

} // namespace winapi::detail
