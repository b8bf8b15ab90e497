// vx7.exe as separate processes under a test root, with the online service on loopback.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/platform/platform.h"
#include "src/platform/win/windows_platform.h"
#include "src/platform/win/windows_single_instance.h"
#include "src/util/version.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"
#include "tests/tumbleguard/minidump_reader.h"
#include "winapi/locations.h"
#include "winapi/registry.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/window.h"

namespace vx7::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The program's log file, watched for changes.
class LogFile {
public:
    explicit LogFile(std::filesystem::path file) : path(std::move(file))
    {
        std::filesystem::create_directories(path.parent_path());
        watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    }
    ~LogFile() { close(watch); }

    std::vector<std::string> lines() const { return readLines(path); }
    std::size_t count(std::string_view text) const
    {
        auto all = lines();
        return std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.contains(text); });
    }
    // Waits until `times` lines hold the text; false at the deadline.
    bool waitFor(std::string_view text, std::size_t times = 1,
                 std::chrono::seconds timeout = std::chrono::seconds(20)) const
    {
        const auto end = Clock::now() + timeout;
        while (count(text) < times) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            pollfd fd{watch, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) > 0) {
                char buffer[4096];
                while (read(watch, buffer, sizeof buffer) > 0) {
                }
            }
        }
        return true;
    }

    std::filesystem::path path;

private:
    int watch = -1;
};

// The exit code, or -1 when the program did not end normally before the deadline.
int exitCode(ChildProcess& program, std::chrono::seconds timeout = std::chrono::seconds(20))
{
    auto status = program.wait(timeout);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        previous = platform::replaceInstance(std::make_unique<platform::win::WindowsPlatform>());
        platform::setSettingsValue("apiUrl", service.apiUrl());
        log.emplace(platform::win::appDataDirectory() / "logs" / "vx7.log");
    }
    ~ProgramTest() override { platform::replaceInstance(std::move(previous)); }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments = {})
    {
        return std::make_unique<ChildProcess>(VX7_EXE, arguments, winapi::testing::winapiEnvironment());
    }
    // A first start that has gone online, so its window and its hand-over listener exist.
    std::unique_ptr<ChildProcess> startFirst()
    {
        auto earlier = log->count("Online state changed to true");
        auto first = start();
        EXPECT_TRUE(log->waitFor("Online state changed to true", earlier + 1))
            << ::testing::PrintToString(log->lines());
        return first;
    }
    // A later start: hands over and ends with 0.
    void startSecond(const std::vector<std::string>& arguments)
    {
        auto second = start(arguments);
        EXPECT_EQ(exitCode(*second), 0);
    }

    // vx7.exe beside the stand-in browser, told how to behave.
    std::unique_ptr<ChildProcess> startBesideStandIn(const std::string& behaviour)
    {
        auto environment = winapi::testing::winapiEnvironment();
        environment["VX7_STAND_IN_BROWSER"] = behaviour;
        return std::make_unique<ChildProcess>(VX7_EXE_BESIDE_STAND_IN_BROWSER, std::vector<std::string>{}, environment);
    }

    TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    FakeService service;
    winapi::testing::ScopedHostMapping mapping{"https://www.valmerik.com", service.origin()};
    std::unique_ptr<platform::Platform> previous;
    std::optional<LogFile> log;
};

TEST_F(ProgramTest, ASecondStartHandsOverItsArgumentsAndTheFirstEndsWith0)
{
    auto first = startFirst();
    startSecond({"hus"});
    EXPECT_TRUE(log->waitFor(std::string("Got activated with 2 argument(s): ") + VX7_EXE + " hus"));
    startSecond({"vx7-sso:s3cr3t-token"});
    EXPECT_TRUE(log->waitFor(std::string("Got activated with 2 argument(s): ") + VX7_EXE + " vx7-sso:<redacted>"));
    EXPECT_EQ(log->count("s3cr3t-token"), 0u);
    EXPECT_EQ(log->count("vx7 started"), 3u);
    // Every line names the place in the code that wrote it.
    EXPECT_EQ(log->count("] [:] "), 0u) << ::testing::PrintToString(log->lines());
    EXPECT_EQ(log->count("] [entry.cpp:"), 2u);

    first->kill(SIGTERM);
    EXPECT_EQ(exitCode(*first), 0);
    EXPECT_EQ(log->count("[critical]"), 0u);
}

// The launcher asks the program it would start for its version: the answer sets nothing up,
// writes no log and is handed to no running instance.
TEST_F(ProgramTest, AVersionQueryIsAnsweredWithoutStartingAnything)
{
    const std::string answer = fmt::format("vx7 {} ({})", util::version::displayText, util::version::text);
    auto query = [&] {
        auto program = start({"--version"});
        EXPECT_EQ(program->readLine(), answer);
        EXPECT_EQ(program->readLine(), std::nullopt);
        EXPECT_EQ(exitCode(*program), 0);
    };
    query();
    EXPECT_FALSE(std::filesystem::exists(log->path));

    auto first = startFirst();
    query();
    startSecond({"hus"});
    EXPECT_TRUE(log->waitFor(std::string("Got activated with 2 argument(s): ") + VX7_EXE + " hus"));
    EXPECT_EQ(log->count("Got activated"), 1u);
    EXPECT_EQ(log->count("vx7 started"), 2u);
    first->kill(SIGTERM);
    EXPECT_EQ(exitCode(*first), 0);
}

TEST_F(ProgramTest, BadHandOversAreRefusedAndTheFirstKeepsRunning)
{
    auto first = startFirst();
    // Longer than any command line.
    startSecond(std::vector<std::string>(4, std::string(30000, 'a')));
    EXPECT_TRUE(log->waitFor("Refused a hand-over of "));

    // A sender that is no start of the program.
    HWND window = FindWindowW(platform::win::WindowsSingleInstance::windowClassName, nullptr);
    ASSERT_NE(window, nullptr);
    std::string bytes = "vx7.exe\xff";
    COPYDATASTRUCT data{platform::win::WindowsSingleInstance::dataWord, static_cast<DWORD>(bytes.size()), bytes.data()};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_TRUE(log->waitFor("Refused a hand-over that is not UTF-8 (8 bytes)"));

    startSecond({"bil"});
    EXPECT_TRUE(log->waitFor(std::string("Got activated with 2 argument(s): ") + VX7_EXE + " bil"));
    EXPECT_EQ(log->count("Got activated"), 1u);
    first->kill(SIGTERM);
    EXPECT_EQ(exitCode(*first), 0);
}

TEST_F(ProgramTest, AFailureWhileBuildingEndsWith1AndOneCriticalLine)
{
    // The single-instance lock cannot be made where its file should be.
    std::filesystem::create_directories(root.path() / "runtime");
    std::ofstream(root.path() / "runtime" / "mutex") << "not a folder";
    auto program = start();
    EXPECT_EQ(exitCode(*program), 1);
    auto lines = log->lines();
    EXPECT_EQ(log->count("[critical]"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(log->count("] Exception caught: Failed to create the single-instance mutex"), 1u)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(log->count("[critical] [entry.cpp:"), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(log->count("Online state changed"), 0u);

    std::filesystem::remove_all(root.path() / "runtime");
    auto next = startFirst();
    next->kill(SIGTERM);
    EXPECT_EQ(exitCode(*next), 0);
}

TEST_F(ProgramTest, ABrowserThatEndsWhileStartingLeavesTheProgramRunningWithoutABrowser)
{
    // The browser stops reading its commands mid-start: the program's next write finds no reader.
    auto program = startBesideStandIn("--stand-in-end-at=Target.getTargets");
    EXPECT_TRUE(log->waitFor("Failed to create WebView2 Controller with error code: 0x80004005"))
        << ::testing::PrintToString(log->lines());
    program->kill(SIGTERM);
    EXPECT_EQ(exitCode(*program), 0) << "not ended by a signal";
    EXPECT_EQ(log->count("[critical]"), 0u);
}

TEST_F(ProgramTest, ABrowserThatEndsClosesTheProgramWith0AndThePositionSaved)
{
    // The browser ends once the application's page has been asked for.
    auto program = startBesideStandIn("--stand-in-end-at=Page.navigate#2");
    EXPECT_EQ(exitCode(*program), 0) << ::testing::PrintToString(log->lines());
    EXPECT_EQ(log->count("The browser has ended; the main window closes"), 1u);
    EXPECT_TRUE(platform::getSettingsValue("position").has_value());
    EXPECT_EQ(log->count("[critical]"), 0u);
}

TEST_F(ProgramTest, ADamagedKeyOrSettingsHiveIsKeptAsideAndTheProgramStartsAfresh)
{
    platform::setSettingsValue("stayLoggedIn", "true");
    platform::setProtectedSettingsValue("username", "anna");
    platform::setProtectedSettingsValue("password", "secret");
    auto state = winapi::locations::userStateFolder();
    auto keptBeside = [&state](const std::string& name) {
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(state)) {
            if (entry.path().filename().string().starts_with(name + ".damaged-")) {
                kept.push_back(entry.path().filename().string());
            }
        }
        return kept;
    };

    // The saved log-in can no longer be read: the user is logged out.
    std::filesystem::resize_file(state / "protect.key", 5);
    auto first = startFirst();
    first->kill(SIGTERM);
    EXPECT_EQ(exitCode(*first), 0);
    EXPECT_EQ(log->count("Logging in with username"), 0u) << ::testing::PrintToString(log->lines());
    EXPECT_EQ(keptBeside("protect.key").size(), 1u);

    auto hive = state / "HKEY_CURRENT_USER.hive";
    std::filesystem::resize_file(hive, std::filesystem::file_size(hive) / 2);
    auto second = startFirst();
    second->kill(SIGTERM);
    EXPECT_EQ(exitCode(*second), 0);
    EXPECT_EQ(keptBeside("HKEY_CURRENT_USER.hive").size(), 1u);
    EXPECT_EQ(log->count("[critical]"), 0u) << ::testing::PrintToString(log->lines());
}

TEST_F(ProgramTest, AnotherUserHoldingTheMachineHivesLockHoldsUpNeitherStartNorEnd)
{
    // The machine's hive, its lock file open to all as an earlier version left it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto lock = winapi::locations::machineStateFolder() / "HKEY_LOCAL_MACHINE.hive.lock";
    std::filesystem::permissions(lock, std::filesystem::perms(0644));
    LockHolder other(lock, LOCK_EX, root.path());
    ASSERT_TRUE(other.holds());

    // Started by the launcher, the program reads the machine's autostart entry when asked.
    auto environment = winapi::testing::winapiEnvironment();
    environment["VX7_BOOTSTRAPPER_PATH"] = "/usr/bin/vx7";
    ChildProcess program(VX7_EXE, {}, environment);
    EXPECT_TRUE(log->waitFor("Online state changed to true")) << ::testing::PrintToString(log->lines());
    program.kill(SIGTERM);
    EXPECT_EQ(exitCode(program), 0);
    EXPECT_EQ(log->count("[critical]"), 0u);
}

TEST_F(ProgramTest, AStoppedFirstInstanceMakesALaterStartFailWithinItsLimit)
{
    auto first = startFirst();
    first->kill(SIGSTOP);
    ChildProcess second(VX7_EXE, {"hus"}, winapi::testing::winapiEnvironment(), true);
    EXPECT_EQ(exitCode(second), 1);
    const std::string why = "The running instance of the program did not take this start's arguments within 5 seconds";
    EXPECT_TRUE(second.waitForLine("vx7: " + why));
    EXPECT_EQ(log->count("[critical] [entry.cpp:"), 1u) << ::testing::PrintToString(log->lines());
    EXPECT_EQ(log->count("] Exception caught: " + why), 1u);

    // Running again, the first is not handed what the later start gave up on.
    first->kill(SIGCONT);
    first->kill(SIGTERM);
    EXPECT_EQ(exitCode(*first), 0);
    EXPECT_EQ(log->count("Got activated"), 0u);
}

// The processes that run the program, whichever process started them.
std::vector<pid_t> processesRunning(const std::filesystem::path& program)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        std::error_code error;
        if (name.find_first_not_of("0123456789") == std::string::npos
            && std::filesystem::read_symlink(entry.path() / "exe", error) == program) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// A crash: the crash reporter beside the program, as installed, writes the process's dump for the
// person only (0600) and ends the process; its dialog, which waits for the person, the test ends.
TEST_F(ProgramTest, ACrashHasTheReporterBesideTheProgramWriteItsDump)
{
    const auto reporter = std::filesystem::path(VX7_EXE).parent_path() / "tumbleguard.exe";
    struct EndReporter {
        std::filesystem::path reporter;
        ~EndReporter()
        {
            for (pid_t pid : processesRunning(reporter)) {
                ::kill(pid, SIGKILL);
            }
        }
    } endReporter{reporter};
    auto program = startFirst();
    program->kill(SIGSEGV);
    auto status = program->wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "still running after 30 seconds";
    EXPECT_TRUE(WIFSIGNALED(*status));

    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(root.path() / "temp")) {
        dumps.push_back(entry.path());
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(dumps[0].filename().string().starts_with("vx7")) << dumps[0];
    EXPECT_EQ(std::filesystem::status(dumps[0]).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto dump = readMinidump(dumps[0]);
    EXPECT_EQ(dump.processId, static_cast<uint32_t>(program->pid()));
    ASSERT_TRUE(dump.exception);
    EXPECT_EQ(dump.exception->code, static_cast<uint32_t>(SIGSEGV));
    EXPECT_FALSE(dump.threads.empty());
}

} // namespace
} // namespace vx7::testing
