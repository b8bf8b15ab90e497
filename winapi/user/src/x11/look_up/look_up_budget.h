#pragma once

// The time one look-up may spend deciding whether the program in front may be sent the copy
// keys: every window inside the one in front, every process behind them and every descriptor
// those hold share it, so that what other programs hold cannot hold up the thread that sends the
// keys. An ordinary window takes well under a millisecond, a large browser or IDE some tens; what
// is not settled when the time is spent counts as unknown, and an unknown program gets no key.

#include <chrono>

namespace winapi::detail {

class LookUpBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds whole{250};

    explicit LookUpBudget(Clock::duration allowed = whole) : end_(Clock::now() + allowed) {}

    // Whether the time is up; once it is, it stays up.
    bool spent()
    {
        spent_ = spent_ || Clock::now() >= end_;
        return spent_;
    }

private:
    Clock::time_point end_;
    bool spent_ = false;
};

} // namespace winapi::detail
