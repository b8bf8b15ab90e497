/*
 * Builds posix_spawn attributes and file actions once, in the constructor, and then starts
 * programs with them, either by path or searched in PATH by posix_spawnp. The child starts with an
 * empty signal mask and every signal at its default disposition. Each kept descriptor sits at its
 * child number, and descriptors 0 to 2 are inherited unless a kept one replaces them. All other
 * descriptors are closed, and an optional working directory is applied. If preparing fails, the
 * first error is kept in prepareError_, and every start call returns it without spawning.
 */
#include "winapi/process_start.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Used as the child's environment when envp is null.
extern char** environ;

namespace winapi {

namespace {

constexpr int firstClosed = STDERR_FILENO + 1;

bool isChildNumber(std::span<const KeptDescriptor> kept, int fd)
{
    return std::any_of(kept.begin(), kept.end(), [fd](const KeptDescriptor& k) { return k.child == fd; });
}

} // namespace

ProcessStart::ProcessStart(std::span<const KeptDescriptor> kept, const char* directory)
{
    // Only the first failing action is remembered; later results are ignored.
    auto note = [this](int result) {
        if (result != 0 && prepareError_ == 0) {
            prepareError_ = result;
        }
    };
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_init(&actions_);
    const long limit = sysconf(_SC_OPEN_MAX);
    for (const auto& k : kept) {
        // A single number outside [0, _SC_OPEN_MAX) makes every start fail with EBADF.
        if (k.parent < 0 || k.child < 0 || k.parent >= limit || k.child >= limit) {
            prepareError_ = EBADF;
            return;
        }
    }
    // Each kept descriptor first goes above every number involved, so that mapping one never
    // overwrites another that is still to be mapped (3 -> 4 and 4 -> 3).
    int highest = STDERR_FILENO;
    for (const auto& k : kept) {
        // Because highest starts at 2, the staging numbers are always 3 or above. Example: for
        // {3->4, 4->3}, highest is 4, so 3 is staged at 5 and 4 at 6; fd 3 then takes 6 and fd 4
        // takes 5.
        highest = std::max({highest, k.parent, k.child});
    }
    int lastChild = STDERR_FILENO;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        note(posix_spawn_file_actions_adddup2(&actions_, kept[i].parent, highest + 1 + static_cast<int>(i)));
        lastChild = std::max(lastChild, kept[i].child);
    }
    // When two entries name the same child number, the later dup2 wins.
    for (int fd = 0; fd <= lastChild; ++fd) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].child == fd) {
                note(posix_spawn_file_actions_adddup2(&actions_, highest + 1 + static_cast<int>(i), fd));
            }
        }
        if (fd >= firstClosed && !isChildNumber(kept, fd)) {
            note(posix_spawn_file_actions_addclose(&actions_, fd));
        }
    }
    // This also closes the staging copies, which all lie above lastChild.
    note(posix_spawn_file_actions_addclosefrom_np(&actions_, std::max(lastChild + 1, firstClosed)));
    if (directory) {
        note(posix_spawn_file_actions_addchdir_np(&actions_, directory));
    }
}

ProcessStart::~ProcessStart()
{
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
}

pid_t ProcessStart::start(const char* path, char* const argv[], char* const envp[], int& error) const
{
    if (prepareError_) {
        error = prepareError_;
        return -1;
    }
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    error = posix_spawn(&pid, path, &actions_, &attributes_, argv, envp ? envp : environ);
    return error ? -1 : pid;
}

pid_t ProcessStart::startSearchingPath(const char* file, char* const argv[], char* const envp[], int& error) const
{
    if (prepareError_) {
        error = prepareError_;
        return -1;
    }
    pid_t pid = 0;
    error = posix_spawnp(&pid, file, &actions_, &attributes_, argv, envp ? envp : environ);
    return error ? -1 : pid;
}

} // namespace winapi
