#pragma once

// The thread that starts the ticks of every ThreadPoolTimer of the process, on the system pool.
// Tests can replace its clock with one they move by hand.

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "winapi/src/system_thread_pool.h"
#include "winapi/thread_pool_timer.h"

namespace winrt::impl {

struct TimerState {
    Windows::System::Threading::TimerElapsedHandler handler;
    Windows::Foundation::TimeSpan period{};
    std::atomic<bool> cancelled{false};

    static Windows::System::Threading::ThreadPoolTimer timerOf(std::shared_ptr<TimerState> state)
    {
        return Windows::System::Threading::ThreadPoolTimer(std::move(state));
    }
};

} // namespace winrt::impl

namespace winapi::detail {

class TimerService {
public:
    using Clock = std::chrono::steady_clock;

    static TimerService& instance();
    TimerService();
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // The first tick comes one period from now.
    void start(std::shared_ptr<winrt::impl::TimerState> timer);
    void cancel(const winrt::impl::TimerState* timer);

    // From now on time moves only by advanceManualClock, until the real clock is back.
    void useManualClock();
    void useRealClock();
    // Moves the manual clock and starts the ticks that fall due; returns how many it started.
    std::size_t advanceManualClock(Clock::duration by);

private:
    using Schedule = std::multimap<Clock::time_point, std::shared_ptr<winrt::impl::TimerState>>;

    Clock::time_point now() const;
    std::size_t startDueTicks();
    void run();

    // Made first, so that it outlives the service's thread.
    SystemThreadPool& pool_ = SystemThreadPool::instance();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Schedule schedule_;
    std::optional<Clock::time_point> manualNow_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace winapi::detail
