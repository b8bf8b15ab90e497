#pragma once

// The registry. Each hive is a file (the user's hive private to the user, the machine's hive
// readable by everyone), read anew by every call and written atomically under a file lock, so
// that other processes see a change at once. Key and value names compare case-insensitively.
// A damaged hive file is reported as ERROR_BADDB and never replaced. A new hive holds the key
// SOFTWARE\Microsoft\Windows\CurrentVersion\Run, as every Windows installation does; a string
// value set under the user's Run key also writes an XDG autostart entry named after the value
// that starts the program the value names, and deleting the value removes it.

#include "winapi/base.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001)));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Type filters of RegGetValueW.
inline constexpr DWORD RRF_RT_REG_NONE = 0x0001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x0002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x0004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x0008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x0010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x0020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x0040;
inline constexpr DWORD RRF_RT_ANY = 0xFFFF;

// Sub-key paths are separated by backslashes; one trailing backslash is allowed, an empty
// component anywhere else fails with ERROR_BAD_PATHNAME. A missing key is ERROR_FILE_NOT_FOUND.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens the key or creates it together with every missing key on its path.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result, LPDWORD disposition);
// Without a data buffer only the type and the size are reported; a buffer that is too small
// gives ERROR_MORE_DATA and the size needed. The data is the exact bytes that were stored.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Stores exactly `dataSize` bytes.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// A value whose type the filter does not admit gives ERROR_UNSUPPORTED_TYPE; string data is
// returned NUL-terminated.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD dataSize);
LSTATUS RegCloseKey(HKEY key);
