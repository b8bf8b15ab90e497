#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace vx7::testing {

// Another process that opens a file read-only, as anyone may who can reach it, and holds a lock
// (flock, LOCK_SH or LOCK_EX) on it until the object goes. Where the test runs as root it runs
// as another user (nobody), else as the test's own user. The folders from `top` down to the
// file are opened to others for passing through first.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& file, int operation, const std::filesystem::path& top);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether it holds the lock; false when it could not open the file.
    bool holds() const { return holds_; }
    // Whether it runs as another user than the test.
    static bool isStranger() { return ::geteuid() == 0; }

private:
    pid_t pid_ = -1;
    bool holds_ = false;
};

} // namespace vx7::testing
