#include "winapi/src/window_destroyed.h"

#include <mutex>
#include <vector>

namespace winapi::detail {

namespace {

struct Handlers {
    std::mutex mutex;
    std::vector<std::function<void(HWND)>> list;
};

Handlers& handlers()
{
    static Handlers instance;
    return instance;
}

} // namespace

void addWindowDestroyedHandler(std::function<void(HWND)> handler)
{
    std::lock_guard lock(handlers().mutex);
    handlers().list.push_back(std::move(handler));
}

void notifyWindowDestroyed(HWND window)
{
    std::vector<std::function<void(HWND)>> list;
    {
        std::lock_guard lock(handlers().mutex);
        list = handlers().list;
    }
    for (const auto& handler : list) {
        handler(window);
    }
}

} // namespace winapi::detail
