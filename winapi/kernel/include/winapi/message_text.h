#pragma once

// The texts of error codes, as the system formats them: each ends with "\r\n".

#include "winapi/base.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

// FROM_SYSTEM: the system's texts; FROM_HMODULE: the message table of the module (only the
// module of "wininet.dll" has one). With ALLOCATE_BUFFER, `buffer` receives a pointer to memory
// freed with LocalFree. Returns the text's length; 0 with ERROR_MR_MID_NOT_FOUND when there is
// no text for the code, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
