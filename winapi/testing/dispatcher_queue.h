#pragma once

#include "winapi/dispatcher_queue.h"

namespace winapi::testing {

// Shuts the queue down, as the controller's ShutdownQueueAsync does: TryEnqueue answers false
// from now on.
void shutdownDispatcherQueue(const winrt::Windows::System::DispatcherQueue& queue);

} // namespace winapi::testing
