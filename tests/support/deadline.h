#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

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
// that ask another process (an X tool, a server) or another thread. Between checks it waits a
// little, longer each time up to 16 ms: a check at full speed takes the processor from the very
// program or thread it waits for, which on a machine of two cores is most of the time.
inline bool pollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    while (!condition()) {
        auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
    return true;
}

} // namespace vx7::testing
