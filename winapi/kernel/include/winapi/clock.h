#pragma once

#include "winapi/base.h"

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// The current UTC time.
void GetSystemTimeAsFileTime(LPFILETIME time);
