/*
 * Creates an anonymous pipe and wraps its two ends as file handles, marking them inheritable only
 * when the security attributes ask for it.
 */
#include "winapi/pipes.h"

#include <fcntl.h>
#include <unistd.h>

#include "winapi/src/errno_mapping.h"
#include "winapi/src/handle_table.h"

using namespace winapi::detail;

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD)
{
    if (!readPipe || !writePipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Close-on-exec: a started process gets a pipe only as one of its standard handles.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    HANDLE reader = allocateHandle(HandleKind::File, ends[0], 0, nullptr);
    // The writer is allocated only if the reader was, so on failure at most the reader's slot
    // needs freeing before both descriptors are closed.
    HANDLE writer = reader ? allocateHandle(HandleKind::File, ends[1], 0, nullptr) : nullptr;
    if (!writer) {
        if (reader) {
            freeHandle(handleSlot(reader));
        }
        ::close(ends[0]);
        ::close(ends[1]);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // This sets only the handle flag; the descriptors themselves stay close-on-exec.
    bool inheritable = attributes && attributes->bInheritHandle;
    handleSlot(reader)->inheritable = inheritable;
    handleSlot(writer)->inheritable = inheritable;
    *readPipe = reader;
    *writePipe = writer;
    return TRUE;
}
