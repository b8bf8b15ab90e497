#pragma once

// The time one look-up may spend deciding whether the program in front may be sent the copy
// keys: every window inside the one in front, every process behind them and every descriptor
// those hold share it, so that what other programs hold cannot hold up the thread that sends the
// keys. An ordinary window takes well under a millisecond, a large browser or IDE some tens; what
// is not settled when the time is spent counts as unknown, and an unknown program gets no key.
//
// The time counted is the processor time of the deciding thread (reading other processes'
// entries counts there too): the work that others' windows and processes make it do. A machine
// busy with other work does not cut it short, so a loaded machine decides as an idle one does
// (there an ordinary window took 5 ms of processor time over 200 ms). A step that waits instead
// of working is held by a longer bound on the clock.

#include <time.h>

#include <chrono>

namespace winapi::detail {

class LookUpBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds whole{250};
    static constexpr std::chrono::milliseconds waitingBound{2000};

    explicit LookUpBudget(std::chrono::nanoseconds allowed = whole)
        : end_(threadTime() + allowed), waitEnd_(Clock::now() + waitingBound)
    {
    }

    // The processor time the calling thread has used.
    static std::chrono::nanoseconds threadTime()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    // Whether the time is up; once it is, it stays up.
    bool spent()
    {
        spent_ = spent_ || threadTime() >= end_ || Clock::now() >= waitEnd_;
        return spent_;
    }

private:
    std::chrono::nanoseconds end_;
    Clock::time_point waitEnd_;
    bool spent_ = false;
};

} // namespace winapi::detail
