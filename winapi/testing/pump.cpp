#include "winapi/testing/pump.h"

#include <optional>

#include "winapi/src/event_loop.h"

namespace winapi::testing {

namespace {

// Dispatches the messages there are; false when the condition held after one of them.
struct Dispatcher {
    const std::function<bool()>* condition = nullptr;
    std::optional<int> quitCode;
    int dispatched = 0;

    bool dispatchAvailable()
    {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++dispatched;
            if (condition && (*condition)()) {
                return false;
            }
        }
        return true;
    }

    ~Dispatcher()
    {
        if (quitCode) {
            PostQuitMessage(*quitCode);
        }
    }
};

} // namespace

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    using Clock = detail::EventLoop::Clock;
    // Conditions may change on other threads without waking the loop: look again now and then.
    constexpr auto slice = std::chrono::milliseconds(10);
    auto deadline = Clock::now() + timeout;
    auto loop = detail::EventLoop::current();
    Dispatcher dispatcher{&condition};
    for (;;) {
        if (condition() || !dispatcher.dispatchAvailable()) {
            return true;
        }
        auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        loop->waitForEvents(std::min<Clock::time_point>(deadline, now + slice));
    }
}

int pumpPending()
{
    Dispatcher dispatcher;
    dispatcher.dispatchAvailable();
    return dispatcher.dispatched;
}

} // namespace winapi::testing
