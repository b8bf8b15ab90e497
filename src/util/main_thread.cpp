#include "src/util/main_thread.h"

#include <atomic>
#include <coroutine>
#include <stdexcept>

namespace vx7::util {

namespace {

std::atomic<MainThreadPoster> installedPoster{nullptr};

// Posts the awaiting coroutine to the main thread's queue; a refusal is thrown into the hop.
struct MainThreadHop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        auto poster = installedPoster.load(std::memory_order_acquire);
        if (!poster) {
            throw std::logic_error("No main thread has been installed");
        }
        poster(Task([awaiting] { awaiting.resume(); }));
    }
    void await_resume() const noexcept {}
};

} // namespace

void setMainThreadPoster(MainThreadPoster poster) noexcept
{
    installedPoster.store(poster, std::memory_order_release);
}

lazy<void> resumeOnMainThread()
{
    co_await MainThreadHop{};
}

} // namespace vx7::util
