#include "winapi/src/writers_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "winapi/src/bounded_lock.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/replacement_file.h"

namespace winapi::detail {

namespace {

// Only a regular file of this user that nobody else can open, under one name, may serve.
bool isPrivateLockFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0
           && status.st_nlink == 1;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

DWORD takeWritersLock(const std::filesystem::path& path, Descriptor& held, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // Each round either takes the lock or finds the file replaced; a few are always enough
    // unless someone keeps replacing it, which only the writer's own user can do.
    for (int round = 0; round < 8; ++round) {
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat opened {};
        if (fd && ::fstat(fd.get(), &opened) != 0) {
            return win32ErrorFromErrno(errno);
        }
        if (!fd && errno != ELOOP) {
            return win32ErrorFromErrno(errno);
        }
        if (!fd || !isPrivateLockFile(opened)) {
            // A new private file takes the name over; a lock on the old one no longer counts.
            if (int error = writeReplacementFile(path, {}, 0600)) {
                return win32ErrorFromErrno(error);
            }
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (auto error = lockWithin(fd.get(), LOCK_EX, std::max(left, std::chrono::milliseconds(0)))) {
            return error;
        }
        // Another writer may have replaced the file while this one waited for the old one.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && sameFile(named, opened)) {
            held = std::move(fd);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_ACCESS_DENIED;
}

} // namespace winapi::detail
