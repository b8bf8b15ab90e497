/*
 * Marks the queue's shared state as shut down, so later TryEnqueue calls on that queue answer
 * false.
 */
#include "winapi/testing/dispatcher_queue.h"

#include "winapi/src/dispatcher_queue_state.h"

namespace winapi::testing {

void shutdownDispatcherQueue(const winrt::Windows::System::DispatcherQueue& queue)
{
    winrt::impl::DispatcherQueueState::of(queue)->shutdown = true;
}

} // namespace winapi::testing
