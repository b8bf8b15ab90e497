#pragma once

#include <filesystem>
#include <memory_resource>
#include <string>

#include "winapi/exception.h"

namespace vx7::platform::win {

// The crash reporter next to the program, started by the filter.
inline constexpr std::u16string_view crashReporterFileName = u"tumbleguard.exe";

// Makes the filter below the process's unhandled-exception filter; the first step of the
// program, before it starts any thread of its own.
void installCrashHook();

// Starts the crash reporter with "\"tumbleguard.exe\" PID TID 0xADDRESS" (the address of the
// given record), waits for it and answers EXCEPTION_EXECUTE_HANDLER when it ended with 0,
// otherwise EXCEPTION_CONTINUE_SEARCH (also at once when it cannot be started). Takes no heap
// memory and logs nothing: it runs inside the crash.
LONG unhandledExceptionFilter(EXCEPTION_POINTERS* exceptionInfo);

// The full path of the program's own file; empty when it cannot be read.
std::filesystem::path executablePath();

// The reporter's command line for that process, thread and record, appended to the line.
void appendCrashReporterCommandLine(std::pmr::u16string& line, DWORD processId, DWORD threadId, const void* record);

} // namespace vx7::platform::win
