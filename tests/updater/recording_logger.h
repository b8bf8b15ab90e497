#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "updater/logger.h"

namespace vx7::testing {

// Keeps every line as its level letter, a blank and the message.
class RecordingLogger : public vx7::updater::Logger {
public:
    void log(int level, const std::string& message) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(1, "IWE"[level]) + " " + message);
        changed_.notify_all();
    }

    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

    // Waits until the lines satisfy the condition; false when the deadline passed.
    bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& condition,
                   std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return condition(lines_); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

} // namespace vx7::testing
