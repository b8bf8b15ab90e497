#pragma once

// Access to another process of the user: the handle holds a process descriptor, so the process
// is never mistaken for a later one with the same id.

#include "winapi/base.h"

inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_DUP_HANDLE = 0x0040;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD ERROR_PARTIAL_COPY = 299;

// Null with ERROR_INVALID_PARAMETER for a process that does not exist, ERROR_ACCESS_DENIED when
// its memory may not be read (PROCESS_VM_READ asked) or it may not be signalled. Closed with
// CloseHandle.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// FALSE with ERROR_PARTIAL_COPY when only part (or none) of the range could be read.
BOOL ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* read);
// Kills the process (its exit status is the signal's; Linux has no exit code for a killed process).
BOOL TerminateProcess(HANDLE process, UINT exitCode);
