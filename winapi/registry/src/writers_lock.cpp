#include "winapi/src/writers_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "winapi/src/bounded_lock.h"
#include "winapi/src/errno_mapping.h"

namespace winapi::detail {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

std::chrono::milliseconds timeLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

struct Locked {
    Descriptor fd{-1};
    // Whether the file there was a private lock file; nothing is locked when it was not.
    bool usable = false;
    // Whether the file locked still had that name once its lock was held.
    bool named = false;
};

// Opens the private lock file at `path` (made when missing) and takes its lock.
DWORD lockNamedFile(const fs::path& path, Clock::time_point deadline, Locked& locked)
{
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat opened {};
    if (fd && ::fstat(fd.get(), &opened) != 0) {
        return win32ErrorFromErrno(errno);
    }
    if (!fd && errno != ELOOP) {
        return win32ErrorFromErrno(errno);
    }
    locked = Locked{};
    if (!fd || !isPrivateLockFile(opened)) {
        return ERROR_SUCCESS;
    }
    locked.usable = true;
    if (auto error = lockWithin(fd.get(), LOCK_EX, timeLeft(deadline))) {
        return error;
    }
    // The file may have been replaced or removed while this writer waited for it.
    struct stat named {};
    locked.named = ::lstat(path.c_str(), &named) == 0 && sameFile(named, opened);
    locked.fd = std::move(fd);
    return ERROR_SUCCESS;
}

// Replaces a lock file that is not private (an earlier version's, open to all) with a private
// one. Writers that do so at once take turns through a private file of their own beside it: the
// one that holds its lock looks at the lock file again and, if it is still the old one, renames
// its own file over it, lock held, so it holds the writers' lock from then on (in `held`). Only
// that writer ever replaces the lock file, so none replaces a private file that another holds.
// The lock of the old file is not waited for: anyone may hold it.
DWORD replaceOldLockFile(const fs::path& path, Clock::time_point deadline, Descriptor& held)
{
    auto claim = path;
    claim += ".upgrade";
    Locked mine;
    if (auto error = lockNamedFile(claim, deadline, mine)) {
        return error;
    }
    if (!mine.usable) {
        // Not the writers' own: only their user could have put it there. Out of the way.
        ::unlink(claim.c_str());
        return ERROR_SUCCESS;
    }
    if (!mine.named) {
        // Another writer's turn ended with it: look at the lock file again.
        return ERROR_SUCCESS;
    }
    struct stat current {};
    bool old = ::lstat(path.c_str(), &current) == 0 && !isPrivateLockFile(current);
    if (old && ::rename(claim.c_str(), path.c_str()) == 0) {
        held = std::move(mine.fd);
        return ERROR_SUCCESS;
    }
    int error = old ? errno : 0;
    // Still holding it: a writer that waits for it finds it gone and looks again.
    ::unlink(claim.c_str());
    return error ? win32ErrorFromErrno(error) : ERROR_SUCCESS;
}

} // namespace

DWORD takeWritersLock(const fs::path& path, Descriptor& held, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Each round either takes the lock or finds the file replaced; a few are always enough
    // unless someone keeps replacing it, which only the writer's own user can do.
    for (int round = 0; round < 8; ++round) {
        Locked lock;
        if (auto error = lockNamedFile(path, deadline, lock)) {
            return error;
        }
        if (lock.named) {
            held = std::move(lock.fd);
            return ERROR_SUCCESS;
        }
        if (!lock.usable) {
            Descriptor replaced(-1);
            if (auto error = replaceOldLockFile(path, deadline, replaced)) {
                return error;
            }
            if (replaced) {
                held = std::move(replaced);
                return ERROR_SUCCESS;
            }
        }
    }
    return ERROR_ACCESS_DENIED;
}

} // namespace winapi::detail
