#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "src/util/lazy.h"
#include "src/util/task.h"

namespace vx7::util {

// Worker threads for blocking work. Tasks start in the order posted; a stopped pool drops what
// is still queued.
class ThreadPool {
public:
    ThreadPool();
    explicit ThreadPool(unsigned workerCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // A task posted to a stopped pool is left in the caller's object, not run.
    void post(Task&& task);
    std::size_t workerCount() const { return threads.size(); }
    void stop();
    // Awaiting it moves the awaiting coroutine onto a worker; never completes inline.
    lazy<void> schedule();

private:
    void threadLoop();

    std::mutex mutex;
    std::condition_variable condition;
    bool running = true;
    std::deque<Task> queue;
    std::vector<std::thread> threads;
};

void createStaticThreadPool();
void destroyStaticThreadPool() noexcept;
// Used only with the static pool's mutex held.
ThreadPool& staticThreadPool();
void postToStaticThreadPool(std::function<void()>&& function);
// The static pool's workers; 0 without a pool.
std::size_t staticThreadPoolWorkers();
lazy<void> resumeOnThreadPool();

} // namespace vx7::util
