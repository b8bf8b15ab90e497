/*
 * Creates the dump of a crashed process: a fresh temporary file, the process opened for reading,
 * MiniDumpWriteDump with the crashing thread's exception, and then the process is ended. On each
 * failure the error code is saved before handles are closed and restored for throwLastError, so
 * the exception reports the call that failed and not the cleanup.
 */
#include "tumbleguard/dump_writer.h"

#include <system_error>

#include "tumbleguard/last_error.h"
#include "winapi/dbghelp.h"
#include "winapi/files.h"
#include "winapi/process_access.h"

namespace vx7::tumbleguard {

std::u16string tempPath()
{
    std::u16string buffer(261, u'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // GetTempPathW returns the needed size when the buffer is too small and 0 on failure; both
    // cases give an empty path.
    buffer.resize(length < buffer.size() ? length : 0);
    return buffer;
}

std::u16string tempFileName()
{
    std::u16string buffer(261, u'\0');
    // Unique value 0 makes the system pick the number and create the empty file.
    if (GetTempFileNameW(tempPath().c_str(), u"vx7", 0, buffer.data()) == 0) {
        return {};
    }
    // The buffer was over-allocated; the name ends at the first terminator.
    buffer.resize(buffer.find(u'\0'));
    return buffer;
}

std::u16string writeDump(DWORD processId, DWORD threadId, ULONGLONG exceptionPointers)
{
    std::u16string path = tempFileName();
    // CREATE_ALWAYS truncates the file GetTempFileNameW has just created; an empty path makes this
    // fail and throw.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throwLastError();
    }
    // The rights MiniDumpWriteDump needs to read the process and its handles.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, processId);
    if (!process) {
        DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        throwLastError();
    }
    // TRUE because the pointers' address lies in the crashed process, not in this one.
    MINIDUMP_EXCEPTION_INFORMATION exception{threadId, reinterpret_cast<PEXCEPTION_POINTERS>(exceptionPointers), TRUE};
    if (!MiniDumpWriteDump(process, processId, file, MiniDumpNormal, &exception, nullptr, nullptr)) {
        DWORD error = GetLastError();
        CloseHandle(process);
        CloseHandle(file);
        SetLastError(error);
        throwLastError();
    }
    // Ended only after a complete dump; every failure path above returns with the process left
    // running.
    TerminateProcess(process, 1);
    CloseHandle(process);
    CloseHandle(file);
    return path;
}

} // namespace vx7::tumbleguard
