#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tests/support/deadline.h"

extern char** environ;

namespace vx7::testing {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const Environment& extraEnvironment, bool withStandardError,
                           const std::filesystem::path& standardErrorFile)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        environment[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : extraEnvironment) {
        environment[name] = value;
    }
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : environment) {
        envTexts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& text : envTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (withStandardError) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    } else if (!standardErrorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standardErrorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // The program starts as from a shell: signals this test process ignores (the HTTP server of
    // the fakes ignores SIGPIPE) have their default action again, and none is blocked, whatever
    // the spawning thread blocks (the sanitizers' runtimes block some in theirs).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int result = posix_spawn(&pid_, texts[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (result != 0) {
        close(pipeFds[0]);
        throw std::system_error(result, std::generic_category(), "posix_spawn " + texts[0]);
    }
    output_ = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            auto line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, remainingMilliseconds(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        auto got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> ChildProcess::readToEnd(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, remainingMilliseconds(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        auto got = read(output_, chunk, sizeof chunk);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return std::exchange(buffered_, {});
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (auto next = readLine(std::chrono::milliseconds(remainingMilliseconds(deadline)))) {
        if (*next == line) {
            return true;
        }
    }
    return false;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (status_) {
        return status_;
    }
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "pidfd_open");
    }
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, static_cast<int>(timeout.count()));
    close(fd);
    if (polled <= 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = status;
    return status_;
}

void ChildProcess::kill(int signal)
{
    // Once reaped, the pid may belong to another process.
    if (!status_) {
        ::kill(pid_, signal);
    }
}

} // namespace vx7::testing
