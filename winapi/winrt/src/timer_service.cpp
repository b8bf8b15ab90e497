#include "winapi/src/timer_service.h"

#include "winapi/src/system_thread_pool.h"

namespace winapi::detail {

using winrt::impl::TimerState;

TimerService& TimerService::instance()
{
    static TimerService service;
    return service;
}

TimerService::TimerService() : thread_([this] { run(); }) {}

TimerService::~TimerService()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

TimerService::Clock::time_point TimerService::now() const
{
    return manualNow_ ? *manualNow_ : Clock::now();
}

void TimerService::start(std::shared_ptr<TimerState> timer)
{
    {
        std::lock_guard lock(mutex_);
        schedule_.emplace(now() + timer->period, std::move(timer));
    }
    changed_.notify_all();
}

void TimerService::cancel(const TimerState* timer)
{
    std::lock_guard lock(mutex_);
    std::erase_if(schedule_, [timer](const auto& entry) { return entry.second.get() == timer; });
}

void TimerService::useManualClock()
{
    std::lock_guard lock(mutex_);
    manualNow_ = Clock::now();
}

void TimerService::useRealClock()
{
    {
        std::lock_guard lock(mutex_);
        manualNow_.reset();
    }
    changed_.notify_all();
}

std::size_t TimerService::advanceManualClock(Clock::duration by)
{
    std::lock_guard lock(mutex_);
    if (!manualNow_) {
        return 0;
    }
    *manualNow_ += by;
    return startDueTicks();
}

// With the mutex held.
std::size_t TimerService::startDueTicks()
{
    std::size_t started = 0;
    auto current = now();
    while (!schedule_.empty() && schedule_.begin()->first <= current) {
        auto node = schedule_.extract(schedule_.begin());
        auto timer = node.mapped();
        // A late tick is not made up for: the next one comes a period after the due time, or a
        // period from now when that has passed as well.
        auto next = node.key() + timer->period;
        node.key() = next > current ? next : current + timer->period;
        schedule_.insert(std::move(node));
        ++started;
        pool_.submit([timer] {
            if (timer->cancelled) {
                return;
            }
            try {
                timer->handler(TimerState::timerOf(timer));
            } catch (...) {
                // Handed back to the system as an HRESULT, which drops it.
                [[maybe_unused]] auto code = winrt::to_hresult();
            }
        });
    }
    return started;
}

void TimerService::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (schedule_.empty() || manualNow_) {
            changed_.wait(lock);
        } else {
            // A copy: the entry may go while this thread waits.
            auto due = schedule_.begin()->first;
            changed_.wait_until(lock, due);
        }
        if (!stopping_ && !manualNow_) {
            startDueTicks();
        }
    }
}

} // namespace winapi::detail
