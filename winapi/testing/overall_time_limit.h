#pragma once

#include <chrono>

namespace winapi::testing {

// For the scope, every HTTP transfer that has an overall time limit gets at most this one.
class ScopedOverallTimeLimit {
public:
    explicit ScopedOverallTimeLimit(std::chrono::milliseconds limit);
    ~ScopedOverallTimeLimit();
    ScopedOverallTimeLimit(const ScopedOverallTimeLimit&) = delete;
    ScopedOverallTimeLimit& operator=(const ScopedOverallTimeLimit&) = delete;
};

} // namespace winapi::testing
