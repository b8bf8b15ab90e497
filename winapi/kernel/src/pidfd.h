#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace winapi::detail {

// A descriptor that becomes readable when the process ends (close-on-exec); -1 on failure.
// Safe inside a signal handler.
inline int openProcessDescriptor(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

} // namespace winapi::detail
