#pragma once

#include "winapi/base.h"

// The executable itself (a null module) and the system libraries of LoadLibraryA are known.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The executable's full path. When it does not fit, the path is cut to size - 1 characters plus
// a NUL, size is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
