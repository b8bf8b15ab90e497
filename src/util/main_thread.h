#pragma once

#include "src/util/lazy.h"
#include "src/util/task.h"

namespace vx7::util {

// Takes work for the main thread's queue; throws when the queue refuses it.
using MainThreadPoster = void (*)(Task&&);

// Installed by the platform, which owns the main thread's queue.
void setMainThreadPoster(MainThreadPoster poster) noexcept;

// Awaiting it continues the awaiting coroutine on the main thread; never completes inline.
lazy<void> resumeOnMainThread();

} // namespace vx7::util
