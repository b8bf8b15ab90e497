#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace vx7::util {

// How many processors this process may run on (its CPU affinity, which a container or taskset
// narrows), at least 1.
std::size_t availableProcessors();

// Threads that may take part in some work: post runs a function on one of them some time
// later; count is how many may take part at once.
struct Helpers {
    std::function<void(std::function<void()>)> post;
    std::size_t count = 0;
};

// The static thread pool as helpers: one fewer than the processors the process may run on, as
// the thread that asks works too; none without a pool.
Helpers staticThreadPoolHelpers();

// Hands out the parts of some work, each once: the next part not taken, or nothing.
using NextPart = std::function<std::optional<std::size_t>()>;

// Does parts 0 to count - 1 on the calling thread and on up to helpers.count helpers at once.
// Each takes part by calling work once, which takes parts from next until none is left and keeps
// its own state across them. A helper joins only once it runs, and only on another processor
// than the caller's (one that took the caller's processor would only take turns with it).
// Returns once every part taken is done, waiting only for helpers that have joined; one that
// starts later does nothing. Rethrows a failure of work.
void shareParts(std::size_t count, const Helpers& helpers, const std::function<void(const NextPart& next)>& work);

} // namespace vx7::util
