/*
 * Records where a suspended coroutine continues. In a single-threaded apartment that is the
 * current event loop, and anywhere else the resume happens inline.
 */
#include "winapi/winrt_async.h"

#include "winapi/src/apartment.h"
#include "winapi/src/event_loop.h"

namespace winrt::impl {

using winapi::detail::Apartment;
using winapi::detail::EventLoop;

ResumeContext ResumeContext::capture()
{
    ResumeContext context;
    if (winapi::detail::currentApartment() == Apartment::SingleThreaded) {
        // Other apartments leave the loop empty.
        context.loop_ = EventLoop::current();
    }
    return context;
}

void ResumeContext::resume(std::coroutine_handle<> handle) const
{
    if (!loop_) {
        // With no loop captured, the coroutine resumes on the calling thread.
        handle.resume();
        return;
    }
    static_cast<EventLoop*>(loop_.get())->postWork([handle] { handle.resume(); });
}

} // namespace winrt::impl
