/*
 * Work items are objects owned through shared_ptr that hold a reference to themselves. Callers get
 * a raw pointer to the item. Each submission captures its own copy of that reference, so an item
 * stays alive until its queued callbacks have run, even after it is closed.
 */
#include "winapi/thread_pool_work.h"

#include <memory>

#include "winapi/src/system_thread_pool.h"

struct TP_WORK {
    PTP_WORK_CALLBACK callback;
    PVOID context;
    // Keeps the item while it is open or a callback of it is queued or running.
    std::shared_ptr<TP_WORK> self;
};

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment)
{
    // Only the default callback environment (null) is accepted.
    if (!callback || environment) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto work = std::make_shared<TP_WORK>(TP_WORK{callback, context, nullptr});
    work->self = work;
    return work.get();
}

void SubmitThreadpoolWork(PTP_WORK work)
{
    // Submitting an item that has been closed does nothing.
    if (!work || !work->self) {
        return;
    }
    winapi::detail::SystemThreadPool::instance().submit([item = work->self] {
        // The instance argument is always null.
        item->callback(nullptr, item->context, item.get());
    });
}

void CloseThreadpoolWork(PTP_WORK work)
{
    if (work) {
        // This drops the item's own reference, and it is freed when no queued or running callback
        // still holds a copy.
        work->self.reset();
    }
}
