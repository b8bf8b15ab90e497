#pragma once

// Named mutexes, shared by every process of the user: a lock (flock) on a file in the user's
// private runtime folder. The kernel frees the lock when its owner dies; the next owner is
// then told WAIT_ABANDONED. Within a process a mutex belongs to a thread and can be taken again
// by that thread, as on the system.

#include "winapi/base.h"

inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD CREATE_MUTEX_INITIAL_OWNER = 0x1;

// Without a name, a mutex of this process only.
HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);
