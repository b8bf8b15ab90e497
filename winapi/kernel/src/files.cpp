#include "winapi/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "winapi/src/errno_mapping.h"
#include "winapi/src/handle_table.h"
#include "winapi/src/utf.h"

using namespace winapi::detail;

namespace {

DWORD fileError(int error)
{
    // A link where O_NOFOLLOW forbids one.
    return error == ELOOP ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(error);
}

// Held for the life of the process: while it runs, its executable is in use.
struct ExecutableLock {
    ExecutableLock()
    {
        int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
        }
    }
};

} // namespace

namespace winapi::detail {
// Referenced by GetLastError, so that every program of the stand-in takes the lock.
void lockOwnExecutable()
{
    static ExecutableLock lock;
}
} // namespace winapi::detail

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    auto path = toUtf8(fromWide(fileName));
    int flags = O_CLOEXEC;
    if ((desiredAccess & GENERIC_READ) && (desiredAccess & GENERIC_WRITE)) {
        flags |= O_RDWR;
    } else if (desiredAccess & GENERIC_WRITE) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) {
        flags |= O_NOFOLLOW;
    }
    if (creationDisposition == CREATE_ALWAYS) {
        flags |= O_CREAT;
    } else if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = ::access(path.c_str(), F_OK) == 0;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(fileError(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Truncate only once the lock shows that nobody else holds the file.
    if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition == CREATE_ALWAYS && ::ftruncate(fd, 0) != 0) {
        SetLastError(fileError(errno));
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = allocateHandle(HandleKind::File, fd, 0, nullptr);
    if (handle == nullptr) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(creationDisposition == CREATE_ALWAYS && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void*)
{
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    auto* slot = handleSlot(file, HandleKind::File);
    if (slot == nullptr) {
        return FALSE;
    }
    ssize_t written = 0;
    do {
        written = ::write(slot->fd, buffer, bytesToWrite);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        SetLastError(fileError(errno));
        return FALSE;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = static_cast<DWORD>(written);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    auto path = toUtf8(fromWide(fileName));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        SetLastError(fileError(errno));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int fd = S_ISREG(info.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    bool removed = ::unlink(path.c_str()) == 0;
    int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!removed) {
        SetLastError(fileError(error));
        return FALSE;
    }
    return TRUE;
}
