#pragma once

#include "winapi/base.h"

// Only the executable itself (a null module) is known.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// The executable's full path. When it does not fit, the path is cut to size - 1 characters plus
// a NUL, size is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
