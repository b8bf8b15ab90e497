/*
 * Generic handle calls that dispatch on a slot's kind. Waiting goes to the mutex or process code,
 * and closing releases the kind's resource and then frees the slot. File handles are compared by
 * asking the kernel through kcmp.
 */
#include "winapi/handles.h"

#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "winapi/src/kernel_objects.h"

using namespace winapi::detail;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForSingleObjectEx(handle, milliseconds, FALSE);
}

// The alertable flag is ignored.
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL)
{
    auto* slot = handleSlot(handle);
    if (!slot) {
        return WAIT_FAILED;
    }
    // File handles cannot be waited on and fail as invalid.
    switch (static_cast<HandleKind>(slot->kind.load())) {
    case HandleKind::Mutex:
        return waitForMutex(*slot, milliseconds);
    case HandleKind::Process:
    case HandleKind::Thread:
        return waitForProcess(*slot, milliseconds);
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
}

BOOL CloseHandle(HANDLE handle)
{
    auto* slot = handleSlot(handle);
    if (!slot) {
        return FALSE;
    }
    switch (static_cast<HandleKind>(slot->kind.load())) {
    case HandleKind::Mutex:
        closeMutex(*slot);
        break;
    case HandleKind::Process:
        // Only a process this program started is reaped on close; thread handles never reap.
        closeProcess(*slot, slot->started);
        break;
    case HandleKind::Thread:
        closeProcess(*slot, false);
        break;
    case HandleKind::File:
        ::close(slot->fd);
        break;
    default:
        break;
    }
    // The slot is freed whatever the kind.
    freeHandle(slot);
    return TRUE;
}

BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags)
{
    auto* slot = handleSlot(handle);
    if (!slot) {
        return FALSE;
    }
    // Only the inherit bit is honoured; other mask bits are accepted and ignored.
    if (mask & HANDLE_FLAG_INHERIT) {
        slot->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
    }
    return TRUE;
}

BOOL CompareObjectHandles(HANDLE first, HANDLE second)
{
    auto* one = handleSlot(first);
    auto* other = handleSlot(second);
    if (!one || !other) {
        return FALSE;
    }
    // Two handles to one slot are the same object. Otherwise only files can match, so separate
    // mutex or process handles always compare different.
    if (one == other) {
        return TRUE;
    }
    if (static_cast<HandleKind>(one->kind.load()) != HandleKind::File
        || static_cast<HandleKind>(other->kind.load()) != HandleKind::File) {
        return FALSE;
    }
    // The kernel compares the open files themselves; where it cannot (no such call), they count as
    // different.
    pid_t self = ::getpid();
    return ::syscall(SYS_kcmp, self, self, KCMP_FILE, one->fd, other->fd) == 0 ? TRUE : FALSE;
}
