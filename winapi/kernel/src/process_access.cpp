/*
 * Gives Linux processes Windows process handles. OpenProcess turns a positive process id into a
 * process descriptor and stores it in the handle table together with the pid. ReadProcessMemory
 * uses the stored pid to copy memory out of the process with process_vm_readv. TerminateProcess
 * uses the stored descriptor to send SIGKILL. Failures are turned into Win32 codes through
 * SetLastError.
 */
#include "winapi/process_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "winapi/src/errno_mapping.h"
#include "winapi/src/handle_table.h"
#include "winapi/src/pidfd.h"

using namespace winapi::detail;

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    auto pid = static_cast<pid_t>(processId);
    // Zero is refused before any lookup, and so is any id that becomes negative as a pid_t.
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = openProcessDescriptor(pid);
    if (fd < 0) {
        // A process that does not exist is reported as ERROR_INVALID_PARAMETER; any other errno is
        // translated.
        SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : win32ErrorFromErrno(errno));
        return nullptr;
    }
    if (desiredAccess & PROCESS_VM_READ) {
        // Opening the memory file makes the same check as reading it does.
        int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0) {
            // The process descriptor is closed here so that a refused open leaks nothing.
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        close(memory);
    }
    // From here on the handle table holds the descriptor; if no handle can be made, it is closed
    // here instead.
    HANDLE handle = allocateHandle(HandleKind::Process, fd, pid, nullptr);
    if (!handle) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return handle;
}

BOOL ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* read)
{
    auto* slot = handleSlot(process, HandleKind::Process);
    if (!slot) {
        return FALSE;
    }
    iovec local{buffer, size};
    iovec remote{const_cast<void*>(baseAddress), size};
    // A single range is copied on each side. The count can be short when part of the remote range
    // is unmapped.
    ssize_t count = process_vm_readv(slot->pid, &local, 1, &remote, 1, 0);
    if (read) {
        *read = count > 0 ? static_cast<SIZE_T>(count) : 0;
    }
    // ESRCH means the process has ended. Any other failure, like a short count, falls through to
    // ERROR_PARTIAL_COPY; for example, 1024 of 4096 bytes gives FALSE with *read set to 1024.
    if (count < 0 && (errno == EPERM || errno == ESRCH)) {
        SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count != static_cast<ssize_t>(size)) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT)
{
    auto* slot = handleSlot(process, HandleKind::Process);
    if (!slot) {
        return FALSE;
    }
    // Signalling through the descriptor reaches the process that was opened, even if its pid has
    // since been reused. The exit code is ignored because the process ends by SIGKILL.
    if (syscall(SYS_pidfd_send_signal, slot->fd, SIGKILL, nullptr, 0) != 0) {
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
