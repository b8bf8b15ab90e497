#pragma once

// Parts of the desktop that keep per-window registrations (hot keys, clipboard listeners) drop
// them when the window is destroyed.

#include <functional>

#include "winapi/window.h"

namespace winapi::detail {

// Adds a handler called with every window being destroyed, on the destroying thread.
void addWindowDestroyedHandler(std::function<void(HWND)> handler);
void notifyWindowDestroyed(HWND window);

} // namespace winapi::detail
