#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vx7::testing {

// A helper program started by a test, with its standard output read line by line. The process
// is killed and reaped when the object goes, if it still runs.
class ChildProcess {
public:
    using Environment = std::map<std::string, std::string>;

    // Starts the program with the arguments (not counting the program itself) and the test's
    // environment plus the given variables; with `withStandardError` its standard error comes
    // in the same lines as its standard output, else into `standardErrorFile` when one is named.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const Environment& extraEnvironment = {}, bool withStandardError = false,
                 const std::filesystem::path& standardErrorFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of output, or nothing when the program ended or the deadline passed.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The rest of the output, once every writer of it has closed it (the program and whatever it
    // started); nothing when the deadline came first.
    std::optional<std::string> readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads lines until one equals the text; false when it never came.
    bool waitForLine(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The wait status (as waitpid gives it), or nothing when the deadline passed.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void kill(int signal);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

} // namespace vx7::testing
