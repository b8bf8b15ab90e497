#include "winapi/base.h"

namespace winapi::detail {
void lockOwnExecutable();
}

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;

// A running program's executable is in use (see DeleteFileW) from the program's start.
[[maybe_unused]] const bool executableLocked = (winapi::detail::lockOwnExecutable(), true);
} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}
