#pragma once

#include <chrono>
#include <string>

#include <windows.h>

namespace vx7::bootstrapper {

// Writes all the bytes; false when the handle is null or a write fails.
bool writeAll(HANDLE destination, const char* data, DWORD size);

// Writes the bytes from a thread of its own and waits until they are written, or no longer than
// the deadline: a reader that takes nothing (a pipe nobody reads, a terminal held with Ctrl+S)
// does not hold the caller up. A write still waiting then is left to that thread, which ends with
// the process. True when everything was written in time.
bool writeWithin(HANDLE destination, std::string bytes, std::chrono::steady_clock::time_point deadline);

} // namespace vx7::bootstrapper
