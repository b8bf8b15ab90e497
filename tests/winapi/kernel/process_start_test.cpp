/*
 * Checks winapi::ProcessStart, which starts a program with a list of KeptDescriptor pairs, each
 * mapping a descriptor here to the number the child sees it under. run builds a null-terminated
 * argv with the helper path first, starts it through ProcessStart::start and reaps it with
 * waitpid. Pipe makes a close-on-exec pipe; the tests move its write end to a high number and keep
 * it across the start. drain then closes this side before reading to end of file. The tests cover
 * remapping (including swaps), the closing of everything else, reset signal state, and a refused
 * number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "winapi/process_start.h"

namespace {

using vx7::testing::readLines;
using ::testing::ElementsAre;
using winapi::KeptDescriptor;
using winapi::ProcessStart;

// Runs the helper to its end; its exit code.
int run(const ProcessStart& how, std::vector<std::string> arguments)
{
    // The helper path becomes argv[0], and the start takes it as the program to run as well.
    arguments.insert(arguments.begin(), WINAPI_HELPER);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        // The pointers point into arguments, which is not changed again while argv is in use.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int error = 0;
    // On failure the pid is not positive and error holds the reason, which the next check prints.
    pid_t pid = how.start(argv[0], argv.data(), nullptr, error);
    EXPECT_GT(pid, 0) << error;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // -1 stands for a child that ended by a signal rather than by exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        // O_CLOEXEC keeps both ends out of any child unless ProcessStart keeps them on purpose.
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        close(read);
        if (write >= 0) {
            close(write);
        }
    }
    std::string drain()
    {
        // This process's write end is closed first; otherwise read would never see end of file.
        close(write);
        write = -1;
        std::string text;
        char buffer[64];
        for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

// Moves the descriptor to the given number (above what the test process uses).
int moveTo(int fd, int number)
{
    // dup3 keeps O_CLOEXEC on the new number, so only the kept list decides what the child
    // receives.
    EXPECT_EQ(dup3(fd, number, O_CLOEXEC), number);
    close(fd);
    return number;
}

TEST(ProcessStart, KeptDescriptorsReachTheChildUnderTheirNumbers)
{
    struct Case {
        const char* name;
        int firstParent, secondParent; // where the two pipes sit in this process
        int firstChild, secondChild;   // what the child sees them as
    };
    // The later cases need an order in the remapping; in "swapped", 60 must become 61 while 61
    // becomes 60, so neither move may overwrite the other's source first.
    const Case cases[] = {
        {"to 3 and 4", 60, 61, 3, 4},
        {"swapped", 60, 61, 61, 60},
        {"one onto the other's number", 60, 61, 61, 3},
        {"unchanged numbers", 60, 61, 60, 61},
    };
    for (const auto& c : cases) {
        Pipe first, second;
        first.write = moveTo(first.write, c.firstParent);
        second.write = moveTo(second.write, c.secondParent);
        // First source maps to firstChild and second source to secondChild, matching the numbers
        // the helper is asked to write into.
        const KeptDescriptor kept[] = {{c.firstParent, c.firstChild}, {c.secondParent, c.secondChild}};
        ProcessStart how(kept);
        EXPECT_EQ(run(how, {"write-fds", std::to_string(c.firstChild), std::to_string(c.secondChild)}), 0)
            << c.name;
        // Each pipe must carry the number it was mapped to, which shows the child wrote through
        // the right descriptor.
        EXPECT_EQ(first.drain(), std::to_string(c.firstChild)) << c.name;
        EXPECT_EQ(second.drain(), std::to_string(c.secondChild)) << c.name;
    }
}

TEST(ProcessStart, EverythingElseIsClosedAndSignalsStartAtTheirDefaults)
{
    vx7::testing::TempDir folder;
    // Opened without O_CLOEXEC, so it would reach the child if ProcessStart did not close
    // everything it was not told to keep.
    int inheritable = open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    Pipe engine;
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // SIGUSR1 is blocked and SIGUSR2 ignored here; the child must see neither change.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    struct sigaction ignore {}, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

    // Only the engine pipe is kept, as 4, so the listing should be 0, 1, 2 and 4.
    const KeptDescriptor kept[] = {{engine.write, 4}};
    ProcessStart how(kept);
    auto fds = folder.path() / "fds.txt";
    auto signals = folder.path() / "signals.txt";
    EXPECT_EQ(run(how, {"list-fds", fds.string()}), 0);
    EXPECT_EQ(run(how, {"signal-state", signals.string()}), 0);

    // The signal state and the extra descriptor are restored once both runs have finished.
    sigaction(SIGUSR2, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    close(inheritable);
    EXPECT_THAT(readLines(fds), ElementsAre("0", "1", "2", "4"));
    // The system's own signals (32 and 33) are out of any program's reach; the standard ones count.
    auto standard = [](const std::string& line) {
        // Parses the text after the tab as hexadecimal and keeps the low 31 bits, dropping bit 31
        // and above.
        return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16) & 0x7fffffffu;
    };
    auto lines = readLines(signals);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(standard(lines[0]), 0u) << lines[0];
    EXPECT_EQ(standard(lines[1]), 0u) << lines[1];
}

TEST(ProcessStart, ADescriptorNumberTheSystemRefusesFailsTheStart)
{
    // 1 << 30 is a number the system refuses for a descriptor, so the start fails with EBADF.
    const KeptDescriptor kept[] = {{STDOUT_FILENO, 1 << 30}};
    ProcessStart how(kept);
    char program[] = "true";
    char* argv[] = {program, nullptr};
    int error = 0;
    // startSearchingPath looks up "true" through the search path, and it returns -1 on failure.
    EXPECT_EQ(how.startSearchingPath(program, argv, nullptr, error), -1);
    EXPECT_EQ(error, EBADF);
}

} // namespace
