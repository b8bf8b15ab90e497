#pragma once

// The DispatcherQueue: work handed to a thread from any thread, run on that thread from its
// message loop, in the order queued; never at once inside TryEnqueue.

#include <cstddef>
#include <memory>

#include "winapi/base.h"
#include "winapi/winrt_base.h"
#include "winapi/winrt_delegate.h"

namespace winrt::impl {
struct DispatcherQueueState;
} // namespace winrt::impl

namespace winrt::Windows::System {

enum class DispatcherQueuePriority { Low = -10, Normal = 0, High = 10 };

using DispatcherQueueHandler = impl::delegate<void()>;

class DispatcherQueue {
public:
    DispatcherQueue(std::nullptr_t) noexcept {}
    // False once the queue is shut down or its thread has ended; the handler is then released
    // without running. An exception that escapes the handler is turned into an HRESULT and
    // dropped.
    bool TryEnqueue(const DispatcherQueueHandler& handler) const;
    bool TryEnqueue(DispatcherQueuePriority priority, const DispatcherQueueHandler& handler) const;
    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    friend class DispatcherQueueController;
    friend struct impl::DispatcherQueueState;
    explicit DispatcherQueue(std::shared_ptr<impl::DispatcherQueueState> state) : state_(std::move(state)) {}
    std::shared_ptr<impl::DispatcherQueueState> state_;
};

class DispatcherQueueController {
public:
    DispatcherQueueController(std::nullptr_t = nullptr) noexcept {}
    // A new reference to the controller's queue.
    System::DispatcherQueue DispatcherQueue() const { return System::DispatcherQueue(state_); }
    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    friend struct impl::DispatcherQueueState;
    std::shared_ptr<impl::DispatcherQueueState> state_;
};

} // namespace winrt::Windows::System

enum DISPATCHERQUEUE_THREAD_TYPE { DQTYPE_THREAD_DEDICATED = 1, DQTYPE_THREAD_CURRENT = 2 };
enum DISPATCHERQUEUE_THREAD_APARTMENTTYPE { DQTAT_COM_NONE = 0, DQTAT_COM_ASTA = 1, DQTAT_COM_STA = 2 };

struct DispatcherQueueOptions {
    DWORD dwSize;
    DISPATCHERQUEUE_THREAD_TYPE threadType;
    DISPATCHERQUEUE_THREAD_APARTMENTTYPE apartmentType;
};

// Binds a queue to the calling thread (DQTYPE_THREAD_CURRENT; the thread then belongs to the
// apartment asked for). A thread has at most one queue.
HRESULT CreateDispatcherQueueController(DispatcherQueueOptions options,
                                        winrt::Windows::System::DispatcherQueueController* controller);
