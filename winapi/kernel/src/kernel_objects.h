#pragma once

// What waiting on and closing each kind of handle does.

#include "winapi/src/handle_table.h"

namespace winapi::detail {

DWORD waitForMutex(HandleSlot& slot, DWORD milliseconds);
void closeMutex(HandleSlot& slot);

// Signals when the process ends. Safe in a signal handler.
DWORD waitForProcess(HandleSlot& slot, DWORD milliseconds);
void closeProcess(HandleSlot& slot, bool reap);

} // namespace winapi::detail
