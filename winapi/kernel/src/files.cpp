/*
 * Implements the Windows file calls on POSIX descriptors. CreateFileW opens a descriptor and
 * records it as a File slot in the handle table, and the read, write, size and seek calls look
 * that descriptor up again by handle. Sharing is modelled with non-blocking flock: CreateFileW
 * takes a shared or exclusive lock, and DeleteFileW refuses to unlink a regular file it cannot
 * lock exclusively. The running executable, held locked by lockOwnExecutable, resists deletion the
 * same way. Errors reach callers through SetLastError, mostly mapped from errno, and temporary
 * files are claimed with O_EXCL.
 */
#include "winapi/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "winapi/locations.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/handle_table.h"
#include "winapi/src/runtime_folder.h"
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
    // The descriptor is left open once the shared lock is taken, because closing it would drop the
    // lock; it is closed only when locking fails.
    ExecutableLock()
    {
        int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
        }
    }
};

// Returns -1 for anything but a live File handle, and handleSlot has then already set
// ERROR_INVALID_HANDLE.
int fileDescriptor(HANDLE file)
{
    auto* slot = handleSlot(file, HandleKind::File);
    return slot ? slot->fd : -1;
}

void setErrnoError()
{
    SetLastError(win32ErrorFromErrno(errno));
}

} // namespace

namespace winapi::detail {
// Referenced by GetLastError, so that every program of the stand-in takes the lock.
void lockOwnExecutable()
{
    // A function-local static, so the lock is taken on the first call only, and only once even
    // when threads race.
    static ExecutableLock lock;
}
} // namespace winapi::detail

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    auto path = toUtf8(fromWide(fileName));
    int flags = O_CLOEXEC;
    // Both rights give read-write and GENERIC_WRITE alone gives write-only; anything else,
    // including zero, opens read-only.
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
    // Only CREATE_ALWAYS and OPEN_EXISTING are handled; any other disposition fails before
    // anything is opened.
    if (creationDisposition == CREATE_ALWAYS) {
        flags |= O_CREAT;
    } else if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Checked before opening, because after an O_CREAT open the file exists either way; this
    // decides ERROR_ALREADY_EXISTS at the end.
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
        // Reached when another holder's lock conflicts. A zero share mode asks for an exclusive
        // lock and any other value for a shared one, so sharing openers coexist while an exclusive
        // one keeps out all others.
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
    // The last error is set even on success, so a CREATE_ALWAYS caller can tell that an existing
    // file was replaced.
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
        // This is one write, repeated only when a signal interrupts it; a short write is reported
        // through bytesWritten and is not continued.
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
    // lstat is used so that a symbolic link is judged, and removed, as itself rather than as its
    // target.
    if (::lstat(path.c_str(), &info) != 0) {
        SetLastError(fileError(errno));
        return FALSE;
    }
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Only regular files are opened for the lock test, and O_NOFOLLOW refuses a link put in place
    // after the lstat. Other kinds of file, and a failed open, are unlinked without the test.
    int fd = S_ISREG(info.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) : -1;
    // An exclusive lock fails while any CreateFileW handle or the executable lock holds the file.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    bool removed = ::unlink(path.c_str()) == 0;
    // Saved here because close can overwrite errno.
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

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, void* overlapped)
{
    if (read) {
        *read = 0;
    }
    int fd = fileDescriptor(file);
    if (fd < 0 || overlapped) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        setErrnoError();
        return FALSE;
    }
    // An empty pipe whose writers have all gone: the pipe has ended, rather than a file's end.
    struct stat info {};
    // The size > 0 check keeps a zero-byte read from being taken as an ended pipe.
    if (count == 0 && size > 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    if (read) {
        *read = static_cast<DWORD>(count);
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    int fd = fileDescriptor(file);
    struct stat info {};
    // If the handle lookup failed, handleSlot already set the error; only an fstat failure is
    // mapped from errno.
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) {
            setErrnoError();
        }
        return INVALID_FILE_SIZE;
    }
    // The size is split into two DWORDs: 0x1_0000_0005 returns 5 and stores 1 in sizeHigh. Without
    // sizeHigh the high part is lost.
    auto size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    // Set on success so that a caller can tell a real low part equal to INVALID_FILE_SIZE from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod)
{
    int fd = fileDescriptor(file);
    if (fd < 0) {
        return INVALID_SET_FILE_POINTER;
    }
    // With distanceHigh the two parts join into one signed 64-bit offset: high 1 and low -1 give
    // 0x1_FFFF_FFFF. Without it, distance is sign-extended, so -1 seeks back one byte.
    int64_t offset = distanceHigh ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                                  : distance;
    // Any method other than FILE_CURRENT or FILE_END seeks from the start.
    int whence = moveMethod == FILE_CURRENT ? SEEK_CUR : moveMethod == FILE_END ? SEEK_END : SEEK_SET;
    off_t position = lseek(fd, offset, whence);
    if (position < 0) {
        SetLastError(errno == EINVAL ? 131 /* ERROR_NEGATIVE_SEEK */ : win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) {
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::filesystem::path folder;
    // The first source that applies wins: the override root's temp folder, then an absolute
    // TMPDIR, then the private runtime folder, then /tmp.
    if (auto root = winapi::locations::overrideRoot()) {
        folder = *root / "temp";
        winapi::locations::ensureFolder(folder, std::filesystem::perms::owner_all, true);
    } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') {
        folder = tmp;
    } else {
        // The user's own, as on the system: in a folder that all users share, another one could
        // take every name first.
        folder = privateRuntimeSubfolder("temp");
        if (folder.empty()) {
            folder = "/tmp";
        }
    }
    auto text = toUtf16(folder.string());
    // Every branch yields a non-empty folder, so back() is defined, and the result always ends in
    // a slash.
    if (text.back() != u'/') {
        text += u'/';
    }
    auto length = static_cast<DWORD>(text.size());
    // Too small a buffer returns the size needed including the terminator, while success returns
    // the length without it. For "/tmp/", a size of 5 returns 6, and a size of 6 copies the path
    // and returns 5.
    if (!buffer || size <= length) {
        return length + 1;
    }
    text.copy(buffer, text.size());
    buffer[length] = u'\0';
    return length;
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string folder = fromWide(pathName);
    if (!folder.empty() && folder.back() != u'/') {
        folder += u'/';
    }
    std::u16string start = folder + fromWide(prefix).substr(0, 3);
    // Produces uppercase hexadecimal without leading zeros, after the first three prefix
    // characters: 0xA2B3 gives prefix + "A2B3.tmp".
    auto nameFor = [&](UINT number) {
        static constexpr char16_t digits[] = u"0123456789ABCDEF";
        std::u16string hex;
        do {
            hex.insert(hex.begin(), digits[number % 16]);
            number /= 16;
        } while (number != 0);
        return start + hex + u".tmp";
    };
    if (unique != 0) {
        // Only the low 16 bits count, so 0x1A2B3 becomes 0xA2B3; when a number is given, no file
        // is created or checked.
        unique &= 0xFFFF;
        auto name = nameFor(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(111 /* ERROR_BUFFER_OVERFLOW */);
            return 0;
        }
        name.copy(tempFileName, name.size());
        tempFileName[name.size()] = u'\0';
        return unique;
    }
    std::random_device random;
    // The search starts at a random 16-bit value and steps upward with wraparound, skipping 0. Its
    // 0x10000 tries visit each of the 65535 non-zero names once.
    UINT number = random() & 0xFFFF;
    for (UINT tries = 0; tries < 0x10000; ++tries, number = (number + 1) & 0xFFFF) {
        if (number == 0) {
            continue;
        }
        auto name = nameFor(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(111 /* ERROR_BUFFER_OVERFLOW */);
            return 0;
        }
        // O_EXCL makes the existence check and the creation one step, so a name another process
        // takes in between is skipped rather than shared.
        int fd = open(toUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            setErrnoError();
            return 0;
        }
        close(fd);
        name.copy(tempFileName, name.size());
        tempFileName[name.size()] = u'\0';
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
