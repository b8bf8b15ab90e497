#pragma once

// Drives the calling thread's message loop in tests.

#include <chrono>
#include <functional>

namespace winapi::testing {

// Takes and dispatches the thread's messages (sent messages, posted messages, dispatcher work,
// completions, timers) until the condition holds; false when the deadline passes first. A quit
// message met on the way is posted again before returning.
bool pumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Dispatches what is there now, without waiting; returns how many messages were dispatched.
int pumpPending();

} // namespace winapi::testing
