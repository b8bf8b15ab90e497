/*
 * Shared state behind a DispatcherQueue and its controller: a weak link to the owning thread's
 * event loop and a shutdown flag that TryEnqueue checks. Its static helpers reach the private
 * state of both handle classes as their friend.
 */
#pragma once

#include <atomic>
#include <memory>

#include "winapi/dispatcher_queue.h"
#include "winapi/src/event_loop.h"

namespace winrt::impl {

struct DispatcherQueueState {
    std::weak_ptr<winapi::detail::EventLoop> loop;
    std::atomic<bool> shutdown{false};

    static Windows::System::DispatcherQueueController controllerOf(std::shared_ptr<DispatcherQueueState> state)
    {
        Windows::System::DispatcherQueueController controller;
        controller.state_ = std::move(state);
        return controller;
    }
    static std::shared_ptr<DispatcherQueueState> of(const Windows::System::DispatcherQueue& queue)
    {
        return queue.state_;
    }
};

} // namespace winrt::impl
