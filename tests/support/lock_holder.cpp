#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vx7::testing {

namespace {

constexpr uid_t nobody = 65534;

// Only calls that are safe after a fork of a process with threads.
[[noreturn]] void holdInChild(const char* file, int operation, int report)
{
    if (::geteuid() == 0
        && (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setgid, nobody) != 0
            || ::syscall(SYS_setuid, nobody) != 0)) {
        ::_exit(3);
    }
    int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    char held = fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0 ? '1' : '0';
    [[maybe_unused]] auto written = ::write(report, &held, 1);
    for (;;) {
        ::pause();
    }
}

} // namespace

LockHolder::LockHolder(const std::filesystem::path& file, int operation, const std::filesystem::path& top)
{
    if (isStranger()) {
        // Only `top` and the folders below it on the way are touched.
        auto relative = file.parent_path().lexically_relative(top);
        std::vector<std::filesystem::path> folders;
        if (!relative.empty() && *relative.begin() != "..") {
            folders.push_back(top);
            for (const auto& part : relative) {
                if (part != ".") {
                    folders.push_back(folders.back() / part);
                }
            }
        }
        for (const auto& folder : folders) {
            struct stat status {};
            if (::stat(folder.c_str(), &status) == 0) {
                ::chmod(folder.c_str(), (status.st_mode & 07777) | S_IXOTH);
            }
        }
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    auto path = file.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ends[0]);
        holdInChild(path.c_str(), operation, ends[1]);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
        ::close(ends[0]);
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    pollfd report{ends[0], POLLIN, 0};
    char held = 0;
    if (::poll(&report, 1, 10000) != 1 || ::read(ends[0], &held, 1) != 1) {
        ::close(ends[0]);
        throw std::runtime_error("the lock holder did not report");
    }
    ::close(ends[0]);
    holds_ = held == '1';
}

LockHolder::~LockHolder()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

} // namespace vx7::testing
