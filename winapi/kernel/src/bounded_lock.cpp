#include "winapi/src/bounded_lock.h"

#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "winapi/src/errno_mapping.h"
#include "winapi/src/stop_request.h"

namespace winapi::detail {

namespace {

std::atomic<bool> stopping{false};

} // namespace

void noteStopRequest() noexcept
{
    stopping.store(true);
}

bool stopRequested() noexcept
{
    return stopping.load();
}

DWORD lockWithin(int fd, int operation, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    // The holder gives no notice when it lets go: look again after this long.
    constexpr auto recheck = std::chrono::milliseconds(10);
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return ERROR_SUCCESS;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return win32ErrorFromErrno(errno);
        }
        if (stopRequested()) {
            return ERROR_OPERATION_ABORTED;
        }
        if (Clock::now() >= deadline) {
            return ERROR_TIMEOUT;
        }
        std::this_thread::sleep_for(recheck);
    }
}

} // namespace winapi::detail
