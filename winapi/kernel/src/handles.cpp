#include "winapi/handles.h"

#include <unistd.h>

#include "winapi/src/kernel_objects.h"

using namespace winapi::detail;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForSingleObjectEx(handle, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL)
{
    auto* slot = handleSlot(handle);
    if (!slot) {
        return WAIT_FAILED;
    }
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
    freeHandle(slot);
    return TRUE;
}
