#pragma once

// Processes. CreateProcessW splits the command line by the system's rules and starts the
// application name as given (a relative name is taken from the current folder; nothing is
// searched). The new process inherits no descriptor besides standard input, output and error,
// and gets this process's environment. Safe to call from the unhandled-exception filter, unless
// it is given standard handles.

#include "winapi/base.h"

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
// The process gets hStdInput, hStdOutput and hStdError as its standard input, output and error
// instead of this process's own.
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
// GetExitCodeProcess's answer while the process runs.
inline constexpr DWORD STILL_ACTIVE = 259;

// The environment must be null (the child gets this process's environment). The process
// handle signals when the process ends; a process ended by a signal has the exit code
// 128 + the signal's number. With STARTF_USESTDHANDLES the handles given must be inheritable
// file or pipe handles and inheritHandles TRUE, as the system requires (ERROR_INVALID_PARAMETER
// otherwise; ERROR_INVALID_HANDLE for a handle that is not valid); a null or invalid one gives
// the process the null device there, which a closed standard descriptor would not: the next file
// it opened would take its place. The process gets no other handle of this one.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
