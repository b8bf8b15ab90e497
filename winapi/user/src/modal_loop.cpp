#include "winapi/src/modal_loop.h"

#include "winapi/src/event_loop.h"

namespace winapi::detail {

bool runModalLoop(const std::function<bool()>& done, const ModalLoopHooks& hooks)
{
    auto loop = EventLoop::current();
    while (!done()) {
        loop->processSends();
        MSG msg{};
        if (!done() && loop->takeMessage(msg, nullptr, 0, 0, true)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (!hooks.translate || !hooks.translate(msg)) {
                DispatchMessageW(&msg);
            }
            continue;
        }
        if (done()) {
            break;
        }
        if (hooks.idle) {
            hooks.idle();
        }
        if (!done() && !loop->takeMessage(msg, nullptr, 0, 0, false)) {
            loop->waitForEvents(std::nullopt);
        }
    }
    return true;
}

} // namespace winapi::detail
