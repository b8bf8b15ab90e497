#pragma once

#include <coroutine>
#include <mutex>
#include <vector>

namespace vx7::app::offline {

// A one-time signal for coroutines: one that waits before the latch is opened suspends; opening
// it resumes every waiter, in arrival order, inside the opening call. Once open it stays open.
class AsyncLatch {
public:
    class WaitAwaiter {
    public:
        explicit WaitAwaiter(AsyncLatch* latch) : latch(latch) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        AsyncLatch* latch;
    };

    AsyncLatch() = default;
    AsyncLatch(const AsyncLatch&) = delete;
    AsyncLatch& operator=(const AsyncLatch&) = delete;

    // co_await it; it completes once the latch is open.
    WaitAwaiter wait() { return WaitAwaiter(this); }
    void open();

private:
    std::mutex guard;
    bool isOpen = false;
    std::vector<std::coroutine_handle<>> waiters;
};

} // namespace vx7::app::offline
