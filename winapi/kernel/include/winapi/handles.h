#pragma once

// Kernel-object handles (mutexes, processes, threads, files and pipes): waiting on them, closing
// them, and whether a started process may be given them.

#include "winapi/base.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
BOOL CloseHandle(HANDLE handle);

// The handle may be given to a process that this one starts (as a standard handle, see
// CreateProcessW). Other flags are accepted and ignored.
inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;
BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags);

// Whether the two handles refer to the same object: for files and pipes the same open file (as
// a duplicate, or the standard output and error of "2>&1", share it); for other handles the same
// handle. FALSE also when either handle is not valid.
BOOL CompareObjectHandles(HANDLE first, HANDLE second);
