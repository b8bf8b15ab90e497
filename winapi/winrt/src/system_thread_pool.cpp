/*
 * A fixed set of worker threads takes move-only callables from one shared queue in submission
 * order. submit appends under the mutex and wakes one worker; the destructor raises the stop flag,
 * drops queued work and joins every worker.
 */
#include "winapi/src/system_thread_pool.h"

namespace winapi::detail {

SystemThreadPool& SystemThreadPool::instance()
{
    // The process-wide pool has two workers, started on the first call.
    static SystemThreadPool pool(2);
    return pool;
}

SystemThreadPool::SystemThreadPool(unsigned threadCount)
{
    for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

SystemThreadPool::~SystemThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Work still queued at shutdown is discarded and never runs.
        queue_.clear();
    }
    available_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void SystemThreadPool::submit(std::move_only_function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            // Once shutdown has begun, new work is dropped without notice.
            return;
        }
        queue_.push_back(std::move(work));
    }
    available_.notify_one();
}

void SystemThreadPool::run()
{
    for (;;) {
        std::move_only_function<void()> work;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping takes precedence over any work still queued.
            if (stopping_) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // The work runs outside the lock, so submit and the other workers are not blocked by it.
        work();
    }
}

} // namespace winapi::detail
