#pragma once

// A file lock (flock) that nobody can make the caller wait for without end.

#include <chrono>

#include "winapi/base.h"

namespace winapi::detail {

// Takes the lock (LOCK_SH or LOCK_EX) on the descriptor: ERROR_SUCCESS once held,
// ERROR_TIMEOUT when it is still taken at the limit, ERROR_OPERATION_ABORTED when the process
// is asked to end meanwhile, else the error of flock.
DWORD lockWithin(int fd, int operation, std::chrono::milliseconds limit);

} // namespace winapi::detail
