#pragma once

// The threads on which the system runs callbacks of its own (timer ticks, work items).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace winapi::detail {

class SystemThreadPool {
public:
    static SystemThreadPool& instance();

    explicit SystemThreadPool(unsigned threadCount);
    ~SystemThreadPool();
    SystemThreadPool(const SystemThreadPool&) = delete;
    SystemThreadPool& operator=(const SystemThreadPool&) = delete;

    void submit(std::move_only_function<void()> work);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::move_only_function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace winapi::detail
