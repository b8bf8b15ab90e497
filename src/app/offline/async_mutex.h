#pragma once

#include <coroutine>
#include <deque>
#include <mutex>

namespace vx7::app::offline {

// A first-come, first-served lock for coroutines: a coroutine that asks while it is taken
// suspends instead of blocking its thread. Release hands it straight to the oldest waiter,
// which runs inside the releasing call.
class AsyncMutex {
public:
    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex* mutex) : mutex(mutex) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        AsyncMutex* mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // co_await it; afterwards the awaiting coroutine owns the mutex.
    LockAwaiter lock() { return LockAwaiter(this); }
    // Any code may release it; releasing a free mutex does nothing.
    void unlock();

private:
    std::mutex guard;
    bool locked = false;
    std::deque<std::coroutine_handle<>> waiters;
};

// Lets only one word index be built at a time in the whole program.
extern AsyncMutex dictionaryCacheMutex;

} // namespace vx7::app::offline
