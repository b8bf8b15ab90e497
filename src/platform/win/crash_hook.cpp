#include "src/platform/win/crash_hook.h"

#include <cstddef>

#include "winapi/handles.h"
#include "winapi/module.h"
#include "winapi/process.h"

namespace vx7::platform::win {

namespace {

// Written once by installCrashHook, before the program has threads of its own.
std::u16string crashReporterPath;

// Every thread's own room for the reporter's command line, there before any crash.
constexpr std::size_t commandLineBufferSize = 1024;
alignas(std::max_align_t) thread_local std::byte commandLineBuffer[commandLineBufferSize];

void appendNumber(std::pmr::u16string& line, unsigned long long value, unsigned base)
{
    char16_t digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = u"0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0) {
        line += digits[--count];
    }
}

} // namespace

void appendCrashReporterCommandLine(std::pmr::u16string& line, DWORD processId, DWORD threadId, const void* record)
{
    line += u'"';
    line += crashReporterFileName;
    line += u"\" ";
    appendNumber(line, processId, 10);
    line += u' ';
    appendNumber(line, threadId, 10);
    line += u" 0x";
    appendNumber(line, reinterpret_cast<uintptr_t>(record), 16);
}

std::filesystem::path executablePath()
{
    constexpr DWORD step = 260;
    std::u16string buffer(step, u'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == buffer.size() && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(buffer.size() + step);
            continue;
        }
        buffer.resize(length);
        return buffer;
    }
}

void installCrashHook()
{
    auto program = executablePath();
    // Without the program's own path there is no reporter to trust: a bare name would be looked
    // for in whatever the current folder is.
    if (!program.empty()) {
        crashReporterPath = (program.parent_path() / crashReporterFileName).u16string();
    }
    SetUnhandledExceptionFilter(unhandledExceptionFilter);
}

LONG unhandledExceptionFilter(EXCEPTION_POINTERS* exceptionInfo)
{
    if (crashReporterPath.empty()) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Only a line longer than the buffer would reach the heap.
    std::pmr::monotonic_buffer_resource arena(commandLineBuffer, commandLineBufferSize);
    std::pmr::u16string commandLine(&arena);
    commandLine.reserve(128);
    appendCrashReporterCommandLine(commandLine, GetCurrentProcessId(), GetCurrentThreadId(), exceptionInfo);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION reporter{};
    if (!CreateProcessW(crashReporterPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &reporter)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    WaitForSingleObject(reporter.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(reporter.hProcess, &exitCode);
    CloseHandle(reporter.hProcess);
    CloseHandle(reporter.hThread);
    return exitCode == 0 ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace vx7::platform::win
