#pragma once

#include <chrono>
#include <functional>

#include "tests/support/fake_platform.h"
#include "winapi/testing/pump.h"

namespace vx7::testing {

// Pumps the thread's window messages and the fake platform's main-thread queue until the
// condition holds; false at the deadline.
inline bool pumpWithPlatform(FakePlatform& platform, const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        platform.pumpPending();
        winapi::testing::pumpUntil([&] { return platform.pumpPending() > 0 || condition(); },
                                   std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace vx7::testing
