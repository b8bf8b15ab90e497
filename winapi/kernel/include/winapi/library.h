#pragma once

// System libraries looked up by name at run time. The stand-in knows a few libraries and the
// functions of theirs that it implements: "kernel32.dll" (GetSystemTimeAsFileTime) and
// "crypt32.dll" (CryptProtectData, CryptUnprotectData), and "winhttp.dll" for its message table. Names compare without regard to case.

#include "winapi/base.h"

using FARPROC = INT_PTR (*)();


// Null with ERROR_MOD_NOT_FOUND for a library the stand-in does not have.
HMODULE LoadLibraryA(LPCSTR fileName);
// Null with ERROR_PROC_NOT_FOUND for a function the library does not have.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
