#pragma once

#include <chrono>
#include <functional>

namespace vx7::testing {

// The time left before the deadline as a poll() timeout: rounded up, so that a wait does not
// end just before the deadline, and 0 once it has passed.
inline int remainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Checks the condition again and again until it holds; false once the time is up. For conditions
// that ask another process (an X tool, a server), whose answers set the pace.
inline bool pollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

} // namespace vx7::testing
