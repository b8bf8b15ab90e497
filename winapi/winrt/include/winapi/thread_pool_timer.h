#pragma once

// ThreadPoolTimer: a periodic timer whose elapsed handler runs on a thread of the system's
// pool. The first tick comes one period after creation; ticks are not serialised; the timer
// ticks until cancelled, whoever still holds it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "winapi/winrt_base.h"
#include "winapi/winrt_delegate.h"

namespace winrt::Windows::Foundation {
// In units of 100 ns.
using TimeSpan = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
} // namespace winrt::Windows::Foundation

namespace winrt::impl {
struct TimerState;
} // namespace winrt::impl

namespace winrt::Windows::System::Threading {

class ThreadPoolTimer;
using TimerElapsedHandler = impl::delegate<void(const ThreadPoolTimer&)>;

class ThreadPoolTimer {
public:
    ThreadPoolTimer(std::nullptr_t = nullptr) noexcept {}
    // A period below 1 ms is raised to 1 ms.
    static ThreadPoolTimer CreatePeriodicTimer(const TimerElapsedHandler& handler, const Foundation::TimeSpan& period);
    Foundation::TimeSpan Period() const;
    // No tick starts after it returns; a tick already running goes on.
    void Cancel() const;
    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    friend struct impl::TimerState;
    explicit ThreadPoolTimer(std::shared_ptr<impl::TimerState> state) : state_(std::move(state)) {}
    std::shared_ptr<impl::TimerState> state_;
};

} // namespace winrt::Windows::System::Threading
