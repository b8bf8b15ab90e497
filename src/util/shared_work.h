#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vx7::util {

// How many processors this process may run on (its CPU affinity, which a container or taskset
// narrows), at least 1.
std::size_t availableProcessors();

// Whether helpers have lately come too late, only on the caller's processor, or kept the caller
// waiting (another program keeps the others busy). While they do, most calls work alone rather
// than wake a helper that only takes the caller's processor for a moment; every so often one
// tries again.
class JoinOutlook {
public:
    // Whether this call should ask for helpers.
    bool worthAsking();
    // After a call that asked: whether a helper took part without keeping the caller waiting.
    void asked(bool ofUse);
    // Whether the caller's wait for its helpers after its own work was short enough that they
    // were of use: short beside that work, or no longer than the last parts of a walk take to
    // end at different moments. Another program that takes a helper's processor keeps the
    // caller waiting for milliseconds.
    static bool keptUp(std::chrono::nanoseconds ownWork, std::chrono::nanoseconds waited);

private:
    // Calls still to work alone, and how many calls lately asked in vain.
    std::atomic<uint32_t> alone{0};
    std::atomic<uint32_t> inVain{0};
};

// Threads that may take part in some work: post runs a function on one of them some time
// later; count is how many may take part at once; outlook, when set, is kept by whoever makes
// them, across calls.
struct Helpers {
    std::function<void(std::function<void()>)> post;
    std::size_t count = 0;
    JoinOutlook* outlook = nullptr;
};

// A thread kept on each processor the process may run on, made on first use, as helpers: one
// fewer than the processors, as the thread that asks works too, and a caller's helpers are those
// of the other processors, so that waking one never takes the caller's own processor from it;
// none on one processor. They share one outlook.
Helpers processorHelpers();

// Hands out the parts of some work, each once: the next part not taken, or nothing.
using NextPart = std::function<std::optional<std::size_t>()>;

// Does parts 0 to count - 1 on the calling thread and on up to helpers.count helpers at once.
// Each takes part by calling work once, which takes parts from next until none is left and keeps
// its own state across them. A helper joins only once it runs, and only on another processor
// than the caller's (one that took the caller's processor would only take turns with it).
// Returns once every part taken is done, waiting only for helpers that have joined; one that
// starts later does nothing. Tells the helpers' outlook whether one took part and the caller's
// wait for them stayed short (keptUp); whether to ask them at all is the caller's to
// ask the outlook first, as working alone may take another way.
// Rethrows a failure of work.
void shareParts(std::size_t count, const Helpers& helpers, const std::function<void(const NextPart& next)>& work);

} // namespace vx7::util
