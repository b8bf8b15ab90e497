#pragma once

// The process's kernel-object handles: a fixed table of slots taken and given back without
// locks or heap memory, so that process handles work inside a signal handler.

#include <sys/types.h>

#include <atomic>

#include "winapi/base.h"

namespace winapi::detail {

enum class HandleKind : int { Free = 0, Reserved, Mutex, Process, Thread, File };

struct HandleSlot {
    std::atomic<int> kind{0};
    // Process and thread: a descriptor of the process (pidfd) and its id. File: its descriptor.
    int fd = -1;
    pid_t pid = 0;
    // Process: started by this process, so closing its last handle reaps it once it has ended.
    // A process only opened is never reaped here, even when it happens to be our child.
    bool started = false;
    // Mutex: its shared state (see mutex.cpp).
    void* object = nullptr;
    // May be given to a started process (HANDLE_FLAG_INHERIT); see CreateProcessW.
    bool inheritable = false;
};

// Null when the table is full.
HANDLE allocateHandle(HandleKind kind, int fd, pid_t pid, void* object);
// The slot of a live handle of that kind; null (and ERROR_INVALID_HANDLE) otherwise.
HandleSlot* handleSlot(HANDLE handle, HandleKind kind);
// The slot of any live handle; null (and ERROR_INVALID_HANDLE) otherwise.
HandleSlot* handleSlot(HANDLE handle);
void freeHandle(HandleSlot* slot);

} // namespace winapi::detail
