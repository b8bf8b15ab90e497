#pragma once

#include <atomic>

namespace vx7::app {

// The application object. Pool threads read its terminating flag without a lock.
class App {
public:
    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool isTerminating() const noexcept { return terminating.load(std::memory_order_acquire); }
    // Called when the main window closes.
    void quit();

private:
    std::atomic<bool> terminating{false};
};

} // namespace vx7::app
