#pragma once

// The calling thread's COM apartment, and where work that must continue "in the caller's
// apartment" goes.

#include <memory>

#include "winapi/src/event_loop.h"

namespace winapi::detail {

enum class Apartment { None, SingleThreaded, MultiThreaded };

Apartment currentApartment();

// Where a continuation started on this thread must run: the thread's loop when the thread is a
// single-threaded apartment, else anywhere (null: continue on the completing thread).
class ApartmentContext {
public:
    static ApartmentContext capture()
    {
        return ApartmentContext(currentApartment() == Apartment::SingleThreaded ? EventLoop::current() : nullptr);
    }

    // Runs the work in the apartment: queued on its loop, or at once when the apartment has no
    // loop. False when the loop's thread has ended (the work is dropped).
    bool run(Work work) const
    {
        if (!loop_) {
            work();
            return true;
        }
        return loop_->postWork(std::move(work));
    }

    bool isSingleThreaded() const { return loop_ != nullptr; }

private:
    explicit ApartmentContext(std::shared_ptr<EventLoop> loop) : loop_(std::move(loop)) {}
    std::shared_ptr<EventLoop> loop_;
};

} // namespace winapi::detail
