#pragma once

#include "winapi/base.h"

// Without room for the value and its NUL: the size needed, NUL included. Otherwise the value is
// copied with its NUL and its length without the NUL is returned. 0 with
// ERROR_ENVVAR_NOT_FOUND when the variable does not exist.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
