#pragma once

#include <atomic>

namespace vx7::app {

// Whether the program is ending. Set once on the main thread; pool threads (the offline word
// index) read it without a lock and stop early.
class TerminationFlag {
public:
    TerminationFlag() = default;
    TerminationFlag(const TerminationFlag&) = delete;
    TerminationFlag& operator=(const TerminationFlag&) = delete;

    bool isTerminating() const noexcept { return terminating.load(std::memory_order_acquire); }
    void setTerminating() noexcept { terminating.store(true, std::memory_order_release); }

private:
    std::atomic<bool> terminating{false};
};

} // namespace vx7::app
