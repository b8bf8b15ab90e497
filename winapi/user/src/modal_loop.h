#pragma once

// The modal loops of dialogs, message boxes and popup menus: the calling thread's messages keep
// flowing (sent, posted, timers, and on the real desktop GTK's events) until the loop is done.

#include <functional>

#include "winapi/window.h"

namespace winapi::detail {

struct ModalLoopHooks {
    // Sees each posted message first; true when it handled the message (no dispatch).
    std::function<bool(const MSG&)> translate;
    // Runs whenever no message is waiting, before the loop waits.
    std::function<void()> idle;
};

// Runs until `done` holds. A quit message ends the loop early and is posted again, so that the
// thread's own loop sees it; the result is then false.
bool runModalLoop(const std::function<bool()>& done, const ModalLoopHooks& hooks = {});

} // namespace winapi::detail
