#pragma once

// The texts of error codes from the system's message tables and from a library's own one
// ("winhttp.dll" and "wininet.dll" have the texts of the internet codes).

#include <cstdarg>

#include "winapi/base.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// The text ends with "\r\n", as the system's does. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer`
// is really a char** that receives memory to be freed with LocalFree. Returns the number of
// characters, or 0 with ERROR_MR_MID_NOT_FOUND when the table has no text for the code. Inserts
// are never expanded.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);

HLOCAL LocalFree(HLOCAL memory);
