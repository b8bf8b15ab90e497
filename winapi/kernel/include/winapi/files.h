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

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD MAX_PATH = 260;

// Synchronous only (no OVERLAPPED). A read from a pipe returns what has been written so far (at
// least a byte); once every write handle of the pipe is closed and it is empty it fails with
// ERROR_BROKEN_PIPE. A write to a pipe without a reader fails with ERROR_NO_DATA.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, void* overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);

// The temporary folder with a trailing "/": "temp" under the stand-in's override folder when one
// is set, else $TMPDIR, else the folder "temp" in the user's private runtime folder (see
// winapi/locations.h; "/tmp" when it cannot be made). Returns its length; when it does not fit,
// the size needed.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// With unique 0: creates a new empty file "<folder>/<prefix up to 3 characters><hex>.tmp",
// readable and writable by the user only, made exclusively so no other file is ever reused.
// The buffer must hold MAX_PATH characters. Returns the number used; 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
