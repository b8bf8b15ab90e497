#pragma once

// Conversion between UTF-8 and UTF-16 (only the UTF-8 code page exists here).

#include "winapi/base.h"

using LPCCH = const char*;
using LPCWCH = const WCHAR*;
using LPBOOL = BOOL*;

inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// A length of -1 means NUL-terminated input (the NUL is converted too); an output size of 0 asks
// for the needed size. Without the *_ERR_INVALID_CHARS flag an invalid sequence becomes U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH input, int inputLength, LPWSTR output,
                        int outputSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH input, int inputLength, LPSTR output,
                        int outputSize, LPCCH defaultChar, LPBOOL usedDefaultChar);
