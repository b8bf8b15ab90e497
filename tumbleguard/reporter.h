#pragma once

#include <windows.h>

namespace vx7::tumbleguard {

// The reporter's run for its command line "PROCESS-ID THREAD-ID EXCEPTION-POINTERS-ADDRESS":
// writes the dump, ends the crashed process and asks about sending the report; returns the
// exit code.
int runReporter(LPCWSTR commandLine);

} // namespace vx7::tumbleguard
