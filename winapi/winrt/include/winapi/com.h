#pragma once

// COM initialisation of a thread. A single-threaded apartment is a thread with a message loop:
// asynchronous operations started there complete there, while it pumps.

#include "winapi/base.h"
#include "winapi/errors.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK the first time, S_FALSE when the thread is already in that kind of apartment,
// RPC_E_CHANGED_MODE when it is in the other kind.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
