/*
 * Hands work to the thread a queue was created on. CreateDispatcherQueueController binds new queue
 * state to the calling thread's event loop, and TryEnqueue posts each handler to that loop. A
 * thread-local weak pointer marks the thread's queue, so a second controller is refused only while
 * the first state is still alive.
 */
#include "winapi/dispatcher_queue.h"

#include "winapi/com.h"
#include "winapi/src/dispatcher_queue_state.h"

namespace winrt::Windows::System {

using winapi::detail::EventLoop;

bool DispatcherQueue::TryEnqueue(const DispatcherQueueHandler& handler) const
{
    return TryEnqueue(DispatcherQueuePriority::Normal, handler);
}

// The priority is accepted but not used; every handler is posted the same way.
bool DispatcherQueue::TryEnqueue(DispatcherQueuePriority, const DispatcherQueueHandler& handler) const
{
    if (!state_ || !handler || state_->shutdown) {
        return false;
    }
    // The loop is held weakly, so once the thread's loop is gone this returns false instead of
    // posting.
    auto loop = state_->loop.lock();
    if (!loop) {
        return false;
    }
    return loop->postWork([handler] {
        try {
            handler();
        } catch (...) {
            // Handed back to the queue as an HRESULT, which drops it.
            [[maybe_unused]] auto code = to_hresult();
        }
    });
}

} // namespace winrt::Windows::System

namespace {

thread_local std::weak_ptr<winrt::impl::DispatcherQueueState> threadQueue;

} // namespace

HRESULT CreateDispatcherQueueController(DispatcherQueueOptions options,
                                        winrt::Windows::System::DispatcherQueueController* controller)
{
    if (!controller) {
        return E_POINTER;
    }
    if (options.dwSize != sizeof(DispatcherQueueOptions) || options.apartmentType == DQTAT_COM_ASTA) {
        return E_INVALIDARG;
    }
    if (options.threadType != DQTYPE_THREAD_CURRENT) {
        return E_NOTIMPL;
    }
    if (!threadQueue.expired()) {
        return E_UNEXPECTED;
    }
    if (options.apartmentType == DQTAT_COM_STA) {
        HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(result)) {
            return result;
        }
    }
    auto state = std::make_shared<winrt::impl::DispatcherQueueState>();
    state->loop = winapi::detail::EventLoop::current();
    threadQueue = state;
    *controller = winrt::impl::DispatcherQueueState::controllerOf(std::move(state));
    return S_OK;
}
