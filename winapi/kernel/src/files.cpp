#include "winapi/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "winapi/locations.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/handle_table.h"
#include "winapi/src/utf.h"

using namespace winapi::detail;

namespace {

int fileDescriptor(HANDLE file)
{
    auto* slot = handleSlot(file, HandleKind::File);
    return slot ? slot->fd : -1;
}

void setErrnoError()
{
    SetLastError(win32ErrorFromErrno(errno));
}

HANDLE adopt(int fd)
{
    HANDLE handle = allocateHandle(HandleKind::File, fd, 0, nullptr);
    if (!handle) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD, HANDLE)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool reading = desiredAccess & GENERIC_READ;
    bool writing = desiredAccess & GENERIC_WRITE;
    int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto path = toUtf8(fileName);
    bool existed = access(path.c_str(), F_OK) == 0;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
        } else {
            setErrnoError();
        }
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = adopt(fd);
    if (handle != INVALID_HANDLE_VALUE) {
        bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
        SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped)
{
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
    if (read) {
        *read = static_cast<DWORD>(count);
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    int fd = fileDescriptor(file);
    if (fd < 0 || overlapped) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < size) {
        ssize_t count = ::write(fd, bytes + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            setErrnoError();
            if (written) {
                *written = done;
            }
            return FALSE;
        }
        done += static_cast<DWORD>(count);
    }
    if (written) {
        *written = done;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    int fd = fileDescriptor(file);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) {
            setErrnoError();
        }
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod)
{
    int fd = fileDescriptor(file);
    if (fd < 0) {
        return INVALID_SET_FILE_POINTER;
    }
    int64_t offset = distanceHigh ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                                  : distance;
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

BOOL DeleteFileW(LPCWSTR fileName)
{
    if (!fileName || unlink(toUtf8(fileName).c_str()) != 0) {
        if (fileName) {
            setErrnoError();
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    std::filesystem::path folder;
    if (auto root = winapi::locations::overrideRoot()) {
        folder = *root / "temp";
        winapi::locations::ensureFolder(folder, std::filesystem::perms::owner_all, true);
    } else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') {
        folder = tmp;
    } else {
        folder = "/tmp";
    }
    auto text = toUtf16(folder.string());
    if (text.back() != u'/') {
        text += u'/';
    }
    auto length = static_cast<DWORD>(text.size());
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
