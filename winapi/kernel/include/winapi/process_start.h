#pragma once

// The one way the stand-in starts a process. The child keeps standard input, output and error
// and the descriptors it is given (under the numbers it is to see them as); every other
// descriptor is closed, no signal is blocked and every signal has its default disposition.

#include <spawn.h>
#include <sys/types.h>

#include <span>

namespace winapi {

// A descriptor of this process that the child receives as `child`.
struct KeptDescriptor {
    int parent;
    int child;
};

// Preparing allocates; starting does not, so a prepared start may be used inside a signal
// handler.
class ProcessStart {
public:
    // The folder, when given, becomes the child's current folder.
    explicit ProcessStart(std::span<const KeptDescriptor> kept = {}, const char* directory = nullptr);
    ~ProcessStart();
    ProcessStart(const ProcessStart&) = delete;
    ProcessStart& operator=(const ProcessStart&) = delete;

    // Starts the program at the path with the null-terminated arguments and environment (this
    // process's when null). Returns the child's pid, or -1 with the errno value in `error`.
    pid_t start(const char* path, char* const argv[], char* const envp[], int& error) const;
    // The same, looking the program up in PATH when its name has no slash.
    pid_t startSearchingPath(const char* file, char* const argv[], char* const envp[], int& error) const;

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    int prepareError_ = 0; // a descriptor number the system refuses
};

} // namespace winapi
