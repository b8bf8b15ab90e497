#include "src/app/offline/async_latch.h"

namespace vx7::app::offline {

bool AsyncLatch::WaitAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    std::lock_guard lock(latch->guard);
    if (latch->isOpen) {
        return false;
    }
    latch->waiters.push_back(handle);
    return true;
}

void AsyncLatch::open()
{
    std::vector<std::coroutine_handle<>> waiting;
    {
        std::lock_guard lock(guard);
        isOpen = true;
        waiting.swap(waiters);
    }
    for (auto handle : waiting) {
        handle.resume();
    }
}

} // namespace vx7::app::offline
