#pragma once

#include <thread>
#include <utility>

namespace vx7::testing {

// Runs the body on a thread of its own and waits for it, so that it starts outside any apartment.
template <typename F>
void onNewThread(F&& body)
{
    std::thread(std::forward<F>(body)).join();
}

} // namespace vx7::testing
