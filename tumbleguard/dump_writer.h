#pragma once

#include <string>

#include <windows.h>

namespace vx7::tumbleguard {

// Writes a minidump of the crashed process, with the exception of its crashing thread, into a
// new temporary file, then ends the process; returns the file's path. Throws the system error on
// failure (the file, possibly empty, stays).
std::u16string writeDump(DWORD processId, DWORD threadId, ULONGLONG exceptionPointers);

// A new empty file in the temporary folder, named "vx7" and a number; empty on failure.
std::u16string tempFileName();
std::u16string tempPath();

} // namespace vx7::tumbleguard
