#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bootstrapper/launcher.h"
#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/file_text.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"
#include "winapi/locations.h"
#include "winapi/program.h"
#include "winapi/registry.h"
#include "src/util/unicode.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/message_boxes.h"

namespace {

namespace fs = std::filesystem;
using vx7::util::toUtf16;

struct Started {
    std::string exe;
    std::vector<std::string> arguments;
    std::string launcher;
    int launcherExitCode = -1;
};

class LauncherTest : public ::testing::Test {
protected:
    LauncherTest()
    {
        fs::create_directories(appFolder);
        fs::copy_file(BOOTSTRAPPER, launcherPath);
        fs::copy_file(STARTED_PROGRAM, appFolder / "vx7.exe");
    }

    void setRegistryPath(std::u16string value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, vx7::bootstrapper::registryKey.data(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                                 static_cast<DWORD>(value.size() * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    fs::path installVersion(const std::string& name)
    {
        fs::path program = folder.path() / name / "vx7.exe";
        fs::create_directories(program.parent_path());
        fs::copy_file(STARTED_PROGRAM, program);
        return program;
    }

    // Runs the launcher with the arguments; what the program it started reported.
    Started runLauncher(const std::vector<std::string>& arguments)
    {
        auto started = runLauncher(arguments, 0);
        EXPECT_EQ(started.launcherExitCode, 0);
        return started;
    }
    // The same, the started program ending with that exit code; with the launcher's.
    Started runLauncher(const std::vector<std::string>& arguments, int programExitCode)
    {
        auto environment = winapi::testing::winapiEnvironment();
        environment["VX7_STARTED_PROGRAM_EXIT_CODE"] = std::to_string(programExitCode);
        vx7::testing::ChildProcess launcher(launcherPath, arguments, environment);
        Started started;
        while (auto line = launcher.readLine()) {
            if (line->starts_with("exe ")) {
                started.exe = line->substr(4);
            } else if (line->starts_with("arg ")) {
                started.arguments.push_back(line->substr(4));
            } else if (line->starts_with("launcher ")) {
                started.launcher = line->substr(9);
            } else if (*line == "end") {
                break;
            }
        }
        auto status = launcher.wait();
        if (status && WIFEXITED(*status)) {
            started.launcherExitCode = WEXITSTATUS(*status);
        }
        return started;
    }

    vx7::testing::TempDir folder;
    winapi::testing::ScopedWinapiRoot root{folder.path() / "root"};
    fs::path appFolder = folder.path() / "app";
    fs::path launcherPath = appFolder / "bootstrapper.exe";
};

TEST_F(LauncherTest, InstalledVersionStartsWithTheLauncherArgumentsUnchanged)
{
    auto installed = installVersion("2025.926.1057");
    // Written with trailing NULs, as some writers store it.
    setRegistryPath(toUtf16(installed.string()) + std::u16string(2, u'\0'));
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--minimized"},
        {"two words", "say \"hi\"", "C:\\folder\\", "a\\\\\"b", "", "vx7-sso:?code=1&state=2"},
    };
    for (const auto& arguments : cases) {
        auto started = runLauncher(arguments);
        EXPECT_EQ(started.exe, installed.string());
        EXPECT_EQ(started.arguments, arguments);
        EXPECT_EQ(started.launcher, launcherPath.string());
    }
}

TEST_F(LauncherTest, ProgramNextToTheLauncherStartsWhenTheRegistryGivesNoneThatStarts)
{
    // No value at all, then one naming a version that is gone.
    EXPECT_EQ(runLauncher({"x"}).exe, (appFolder / "vx7.exe").string());
    setRegistryPath(toUtf16((folder.path() / "removed" / "vx7.exe").string()));
    auto started = runLauncher({"y"});
    EXPECT_EQ(started.exe, (appFolder / "vx7.exe").string());
    EXPECT_EQ(started.arguments, std::vector<std::string>{"y"});
}

TEST_F(LauncherTest, AnotherUserHoldingTheMachineHivesLockDoesNotHoldUpTheStart)
{
    auto installed = installVersion("2025.926.1057");
    setRegistryPath(toUtf16(installed.string()));
    // The lock file open to all, as an earlier version left it.
    auto lock = winapi::locations::machineStateFolder() / "HKEY_LOCAL_MACHINE.hive.lock";
    fs::permissions(lock, fs::perms(0644));
    vx7::testing::LockHolder other(lock, LOCK_EX, folder.path());
    ASSERT_TRUE(other.holds());
    auto started = runLauncher({"x"});
    EXPECT_EQ(started.exe, installed.string());
    EXPECT_EQ(started.arguments, std::vector<std::string>{"x"});
}

// The version is the one of the program that would start: the launcher passes the query on
// unchanged, as any command line, and waits for the answer, ending with that program's exit code.
TEST_F(LauncherTest, AVersionQueryIsAnsweredByTheProgramThatWouldStart)
{
    auto update = installVersion("1.26.1.2");
    setRegistryPath(toUtf16(update.string()));
    auto started = runLauncher({"--version"}, 7);
    EXPECT_EQ(started.exe, update.string());
    EXPECT_EQ(started.arguments, std::vector<std::string>{"--version"});
    EXPECT_EQ(started.launcherExitCode, 7);

    // An update that is gone: the program beside the launcher answers.
    setRegistryPath(toUtf16((folder.path() / "removed" / "vx7.exe").string()));
    started = runLauncher({"--version"}, 3);
    EXPECT_EQ(started.exe, (appFolder / "vx7.exe").string());
    EXPECT_EQ(started.arguments, std::vector<std::string>{"--version"});
    EXPECT_EQ(started.launcherExitCode, 3);

    // Any other command line starts as before: the launcher's exit code says only that it did.
    started = runLauncher({"--version", "hus"}, 7);
    EXPECT_EQ(started.arguments, (std::vector<std::string>{"--version", "hus"}));
    EXPECT_EQ(started.launcherExitCode, 0);
}

// The processes that run the program, whichever process started them.
std::vector<pid_t> processesRunning(const fs::path& program)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        std::error_code error;
        if (name.find_first_not_of("0123456789") == std::string::npos
            && fs::read_symlink(entry.path() / "exe", error) == program) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// The running processes of this one that run the program.
std::vector<pid_t> childrenRunning(const fs::path& program)
{
    std::vector<pid_t> found;
    for (pid_t pid : processesRunning(program)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // pid (name) state ppid ...: the name may hold anything but ends at the last ")".
        std::istringstream rest(text.substr(text.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state != "Z") {
            found.push_back(pid);
        }
    }
    return found;
}

// How long after its start the process is, on the clock that the kernel notes a start on; read
// while the process, or what is left of it until it is reaped, is still there.
std::chrono::nanoseconds bootClock()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
std::chrono::nanoseconds startOf(pid_t pid)
{
    auto text = vx7::testing::readFileText("/proc/" + std::to_string(pid) + "/stat");
    // The start is the 22nd field, the 20th after the name, which ends at the last ")".
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 20; ++i) {
        fields >> field;
    }
    auto ticks = std::stoll(field);
    return std::chrono::nanoseconds(ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK));
}

// A version query ends within the launcher's five seconds, whatever the program does, and its own
// line to standard error within a second more: counted from the launcher's start, with time for
// that start on a loaded machine. Written out, so that a longer limit in the launcher fails here.
constexpr auto queryTimeBound = std::chrono::seconds(5 + 1 + 3);
static_assert(vx7::bootstrapper::versionAnswerLimit == 5000 && vx7::bootstrapper::ownLineLimit <= 1000);

// A program too old to know "--version" opens its window instead of answering. The launcher
// waits for the answer no longer than its limit (here cut short), says so on standard error
// and ends with 1; the program, the person's own, is left running.
TEST_F(LauncherTest, AVersionQueryWithoutAnAnswerEndsAtItsLimitAndLeavesTheProgramRunning)
{
    auto old = folder.path() / "1.25.1.1" / "vx7.exe";
    fs::create_directories(old.parent_path());
    fs::copy_file(SILENT_PROGRAM, old);
    setRegistryPath(toUtf16(old.string()));
    ::testing::internal::CaptureStderr();
    auto asked = std::chrono::steady_clock::now();
    int exitCode = vx7::bootstrapper::run(vx7::bootstrapper::versionQuery, 250);
    auto took = std::chrono::steady_clock::now() - asked;
    auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(took, std::chrono::milliseconds(250 + vx7::bootstrapper::ownLineLimit) + std::chrono::seconds(3));
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(said, "Tavimoro 5: " + old.string() + " did not answer --version within 0.25 seconds; it was left running\n");
    auto running = childrenRunning(old);
    ASSERT_EQ(running.size(), 1u);
    ::kill(running[0], SIGKILL);
    ::waitpid(running[0], nullptr, 0);
}

// As a shell runs "v=$(vx7 --version)": the launcher's output is a pipe that is read to its end.
// A program that does not answer is left running, but it holds nothing of the launcher's: the
// pipe ends with the launcher, at its limit, and the line that says so is on its standard error.
// The program, writing later to what it was given, neither holds anything up nor dies of it.
TEST_F(LauncherTest, AVersionQueryThroughAPipeEndsAtTheLimitAndLeavesTheProgramHoldingNothingOfIt)
{
    auto old = folder.path() / "1.25.1.1" / "vx7.exe";
    fs::create_directories(old.parent_path());
    fs::copy_file(SILENT_PROGRAM, old);
    setRegistryPath(toUtf16(old.string()));
    // Whatever the test's outcome, the program goes with it.
    struct EndProgram {
        fs::path program;
        ~EndProgram()
        {
            for (pid_t pid : processesRunning(program)) {
                ::kill(pid, SIGKILL);
            }
        }
    } endProgram{old};
    auto reports = folder.path() / "reports";
    fs::create_directories(reports);
    auto errors = folder.path() / "errors.txt";
    auto environment = winapi::testing::winapiEnvironment();
    environment["VX7_SILENT_PROGRAM_REPORTS"] = reports.string();

    // The program stays until it is told to go: a pipe that ends at all ends with the launcher.
    // The deadline only bounds a failing run, and leaves a loaded machine the launcher's start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto left = [&] { return std::chrono::milliseconds(vx7::testing::remainingMilliseconds(deadline)); };
    vx7::testing::ChildProcess launcher(launcherPath, {"--version"}, environment, false, errors);
    auto started = startOf(launcher.pid());
    auto output = launcher.readToEnd(left());
    ASSERT_TRUE(output) << "the launcher's output was still open after 30 seconds";
    EXPECT_EQ(*output, "");
    auto status = launcher.wait(left());
    ASSERT_TRUE(status) << "the launcher still ran after 30 seconds";
    EXPECT_LE(bootClock() - started, queryTimeBound);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(vx7::testing::readFileText(errors),
              "Tavimoro 5: " + old.string() + " did not answer --version within 5 seconds; it was left running\n");

    ASSERT_TRUE(vx7::testing::pollUntil([&] { return fs::exists(reports / "ready"); }));
    pid_t program = std::stoi(vx7::testing::readFileText(reports / "ready"));
    EXPECT_THAT(processesRunning(old), ::testing::ElementsAre(program));
    ::kill(program, SIGUSR1);
    ASSERT_TRUE(vx7::testing::pollUntil([&] { return fs::exists(reports / "wrote"); }));
    EXPECT_EQ(vx7::testing::readFileText(reports / "wrote"), "EPIPE EPIPE");
    EXPECT_THAT(processesRunning(old), ::testing::ElementsAre(program));
}

// The answer of a program that answers passes through the launcher whole and in its order, on
// the output and the error it was written to, or in one stream where the launcher's are one
// ("2>&1"); the program's exit code is the launcher's.
TEST_F(LauncherTest, AnAnswerPassesThroughWholeAndInOrder)
{
    auto update = installVersion("1.26.1.2");
    setRegistryPath(toUtf16(update.string()));
    auto environment = winapi::testing::winapiEnvironment();
    environment["VX7_STARTED_PROGRAM_EXIT_CODE"] = "7";
    // More than the pipes hold, so that the copying has to keep pace.
    constexpr int lines = 20000;
    environment["VX7_STARTED_PROGRAM_LINES"] = std::to_string(lines);
    std::string head = "exe " + update.string() + "\narg --version\nlauncher " + launcherPath.string() + "\nend\n";
    std::string output = head;
    std::string error;
    std::string together = head;
    for (int i = 1; i <= lines; ++i) {
        auto line = (i % 2 ? "out " : "err ") + std::to_string(i) + "\n";
        (i % 2 ? output : error) += line;
        together += line;
    }
    auto errors = folder.path() / "errors.txt";
    for (bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "2>&1" : "apart");
        vx7::testing::ChildProcess launcher(launcherPath, {"--version"}, environment, joined, errors);
        auto read = launcher.readToEnd();
        ASSERT_TRUE(read);
        auto status = launcher.wait();
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 7);
        if (joined) {
            EXPECT_TRUE(*read == together) << "the lines came out of order or incomplete";
        } else {
            EXPECT_TRUE(*read == output) << "the output came out of order or incomplete";
            EXPECT_TRUE(vx7::testing::readFileText(errors) == error) << "the error came out of order or incomplete";
        }
    }
}

// As "vx7 --version >out 2>&1" with nobody reading "out", a pipe: the program's answer fills it,
// and the program waits to write the rest. The launcher still ends within its limit, its own line
// waiting for no reader; the program, left writing into nothing, ends too.
TEST_F(LauncherTest, AVersionQueryEndsInTimeWhenNobodyReadsItsOutput)
{
    auto update = installVersion("1.26.1.2");
    setRegistryPath(toUtf16(update.string()));
    struct EndProgram {
        fs::path program;
        ~EndProgram()
        {
            for (pid_t pid : processesRunning(program)) {
                ::kill(pid, SIGKILL);
            }
        }
    } endProgram{update};
    auto environment = winapi::testing::winapiEnvironment();
    // Several times what the pipes hold.
    environment["VX7_STARTED_PROGRAM_LINES"] = "40000";
    vx7::testing::ChildProcess launcher(launcherPath, {"--version"}, environment, true);
    auto started = startOf(launcher.pid());
    auto status = launcher.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the launcher still ran after 30 seconds";
    EXPECT_LE(bootClock() - started, queryTimeBound);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_TRUE(vx7::testing::pollUntil([&] { return processesRunning(update).empty(); }));
}

// Started without one of its standard descriptors ("<&-", ">&-", "2>&-"), the launcher gives the
// program none there either, or the null device: nothing the launcher opened itself takes the
// free number, and the program gets nothing else of the launcher's. So for a version query,
// which the launcher waits for, and for a start, which it does not.
TEST_F(LauncherTest, AStandardDescriptorTheLauncherWasStartedWithoutIsNoneForTheProgram)
{
    auto report = folder.path() / "descriptors";
    auto environment = winapi::testing::winapiEnvironment();
    environment["VX7_STARTED_PROGRAM_DESCRIPTORS"] = report.string();
    for (const std::string arguments : {"--version", "--minimized"}) {
        for (int closed : {0, 1, 2}) {
            SCOPED_TRACE(arguments + " " + std::to_string(closed) + ">&-");
            fs::remove(report);
            vx7::testing::ChildProcess shell(
                "/bin/sh", {"-c", "exec \"$0\" \"$1\" " + std::to_string(closed) + ">&-", launcherPath.string(), arguments},
                environment);
            auto status = shell.wait();
            ASSERT_TRUE(status && WIFEXITED(*status));
            EXPECT_EQ(WEXITSTATUS(*status), 0);
            ASSERT_TRUE(vx7::testing::pollUntil([&] { return fs::exists(report); }));
            for (const auto& line : vx7::testing::readLines(report)) {
                auto number = std::stoi(line);
                EXPECT_LE(number, 2) << "the program got a descriptor of the launcher's: " << line;
                if (number == closed) {
                    EXPECT_EQ(line, std::to_string(closed) + " /dev/null");
                }
            }
        }
    }
}

TEST_F(LauncherTest, NoCandidateStartingShowsOneWarningListingEach)
{
    auto missing = folder.path() / "removed" / "vx7.exe";
    setRegistryPath(toUtf16(missing.string()));
    winapi::testing::ScopedMessageBoxes boxes;
    std::u16string commandLine = u"--minimized";
    // In this process: "vx7.exe" beside the test program does not exist.
    EXPECT_EQ(wWinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT), 1);
    auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, u"Tavimoro 5");
    EXPECT_EQ(shown[0].type, MB_ICONWARNING);
    EXPECT_EQ(shown[0].owner, nullptr);
    std::u16string reason = u"The system cannot find the file specified.\r\n";
    EXPECT_EQ(shown[0].text, u"Error launching Tavimoro 5:\r\n\r\n" + toUtf16(missing.string()) + u": " + reason
                                 + u"\r\n" + vx7::bootstrapper::ownFolderExecutable() + u": " + reason);
}

} // namespace
