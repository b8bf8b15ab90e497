#pragma once

// Per-user data protection: AES-256-GCM under a random key that only the user can read (a key
// file of mode 0600 in the user's stand-in folder, made on first use). Data protected by another
// user, or changed in any byte, is refused with ERROR_INVALID_DATA.

#include "winapi/base.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
struct CRYPTPROTECT_PROMPTSTRUCT;

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;

// The output's pbData is freed with LocalFree. Optional entropy must be given again to unprotect.
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);

HLOCAL LocalFree(HLOCAL memory);
