#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vx7::util {

// Logs "<label> <n> ms" with the whole milliseconds its scope took.
class ScopedTimer {
public:
    explicit ScopedTimer(std::string_view label);
    ~ScopedTimer();
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    std::string name;
    std::chrono::steady_clock::time_point start;
};

} // namespace vx7::util
