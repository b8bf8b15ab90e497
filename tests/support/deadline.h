#pragma once

#include <chrono>

namespace vx7::testing {

// The time left before the deadline as a poll() timeout: rounded up, so that a wait does not
// end just before the deadline, and 0 once it has passed.
inline int remainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace vx7::testing
