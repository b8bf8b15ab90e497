#pragma once

// Opening an address with the user's default program (xdg-open, started without a shell, not
// waited for). Only the verb "open" and http, https and mailto addresses are taken.

#include "winapi/window.h"

// A value above 32 when the opener was started; otherwise an error value of 32 or less
// (SE_ERR_ACCESSDENIED for another kind of address).
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        int showCommand);

inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
