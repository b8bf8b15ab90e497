#include "src/app/offline/async_mutex.h"

namespace vx7::app::offline {

AsyncMutex dictionaryCacheMutex;

bool AsyncMutex::LockAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard lock(mutex->guard);
    if (!mutex->locked) {
        mutex->locked = true;
        return false;
    }
    mutex->waiters.push_back(handle);
    return true;
}

void AsyncMutex::unlock()
{
    std::coroutine_handle<> next;
    {
        std::lock_guard lock(guard);
        if (!locked) {
            return;
        }
        if (waiters.empty()) {
            locked = false;
            return;
        }
        next = waiters.front();
        waiters.pop_front();
    }
    // Ownership passes to the waiter; the mutex is never free in between.
    next.resume();
}

} // namespace vx7::app::offline
