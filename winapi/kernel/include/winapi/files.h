#pragma once

// Files opened through handles, and deletion with the rule that a file in use cannot be deleted.
// Every program of the stand-in holds a shared lock on its own executable while it runs, and
// DeleteFileW needs an exclusive one, so a running program's executable is reported in use.

#include "winapi/base.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
// Opens a symbolic link itself instead of its target: creating over a link fails.
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;


// A file handle is closed with CloseHandle. Other than the system, the sharing mode only decides
// whether others may delete the file while it is open (they may not with a mode of 0).
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped);
// ERROR_SHARING_VIOLATION while another handle or a running program holds the file.
BOOL DeleteFileW(LPCWSTR fileName);
