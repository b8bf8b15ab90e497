#include "src/util/thread_pool.h"

#include <memory>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace vx7::util {

namespace {

std::mutex& staticMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<ThreadPool>& staticHolder()
{
    static std::unique_ptr<ThreadPool> holder;
    return holder;
}

// Posts the awaiting coroutine to the pool; a stopped pool drops it, leaving it suspended.
struct PoolHop {
    ThreadPool& pool;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        Task task([awaiting] { awaiting.resume(); });
        pool.post(std::move(task));
    }
    void await_resume() const noexcept {}
};

unsigned defaultWorkerCount()
{
    // Some systems report no count; the pool still needs a worker to make progress.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

ThreadPool::ThreadPool() : ThreadPool(defaultWorkerCount()) {}

ThreadPool::ThreadPool(unsigned workerCount)
{
    threads.reserve(workerCount);
    for (unsigned i = 0; i < workerCount; ++i) {
        threads.emplace_back([this] { threadLoop(); });
    }
}

ThreadPool::~ThreadPool()
{
    try {
        stop();
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error stopping thread pool: {}", e.what());
    }
}

void ThreadPool::post(Task&& task)
{
    std::lock_guard lock(mutex);
    if (!running) {
        return;
    }
    queue.push_back(std::move(task));
    condition.notify_one();
}

void ThreadPool::stop()
{
    {
        std::unique_lock lock(mutex);
        if (!running) {
            return;
        }
        running = false;
        condition.notify_all();
    }
    for (auto& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

lazy<void> ThreadPool::schedule()
{
    co_await PoolHop{*this};
}

void ThreadPool::threadLoop()
{
    try {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex);
                if (!running) {
                    return;
                }
                while (queue.empty()) {
                    condition.wait(lock);
                    if (!running) {
                        return;
                    }
                }
                task = std::move(queue.front());
                queue.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                SPDLOG_ERROR("Uncaught exception in background thread: {}", e.what());
            } catch (...) {
                SPDLOG_ERROR("Uncaught unknown exception in background thread");
            }
        }
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Uncaught exception in thread pool thread: {}", e.what());
    } catch (...) {
        SPDLOG_ERROR("Uncaught unknown exception in thread pool thread");
    }
}

void createStaticThreadPool()
{
    std::lock_guard lock(staticMutex());
    if (staticHolder()) {
        throw std::logic_error("Only one instance of static thread pool allowed");
    }
    staticHolder() = std::make_unique<ThreadPool>();
}

void destroyStaticThreadPool() noexcept
{
    std::unique_ptr<ThreadPool> pool;
    {
        std::lock_guard lock(staticMutex());
        pool = std::move(staticHolder());
    }
    // Joined outside the lock: a worker's task may be calling resumeOnThreadPool right now.
    pool.reset();
}

ThreadPool& staticThreadPool()
{
    if (!staticHolder()) {
        throw std::logic_error("Static thread pool not instantiated");
    }
    return *staticHolder();
}

void postToStaticThreadPool(std::function<void()>&& function)
{
    std::lock_guard lock(staticMutex());
    staticThreadPool().post(Task(std::move(function)));
}

std::size_t staticThreadPoolWorkers()
{
    std::lock_guard lock(staticMutex());
    return staticHolder() ? staticHolder()->workerCount() : 0;
}

lazy<void> resumeOnThreadPool()
{
    std::lock_guard lock(staticMutex());
    return staticThreadPool().schedule();
}

} // namespace vx7::util
