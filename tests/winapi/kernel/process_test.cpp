/*
 * Checks CreateProcessW and related process calls by starting the helper and reading back what it
 * wrote into a temporary folder. ProcessTest::start passes FALSE for inheritance and fills info.
 * argumentsFor runs print-args with a result file and a command-line tail, waits, and turns each
 * line of the file into one argument with fromHex. TearDown closes the handles still in info. A
 * test that starts several processes therefore closes the earlier ones itself and clears info.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"
#include "windows.h"

namespace {

using vx7::testing::readLines;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::u16string wide(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

class ProcessTest : public ::testing::Test {
protected:
    // Starts the helper with the command line; the handles are closed at the end of the test.
    bool start(const std::u16string& commandLine, LPCWSTR directory = nullptr)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so a copy is passed.
        std::u16string writable = commandLine;
        return CreateProcessW(helper.c_str(), writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                              nullptr, directory, &startup, &info);
    }
    // The arguments that the helper received for the given tail of the command line.
    std::vector<std::string> argumentsFor(const std::u16string& tail)
    {
        auto file = folder.path() / "args.txt";
        // The quoted program name comes first, so the file name is the first argument and the tail
        // follows it.
        EXPECT_TRUE(start(u"\"helper\" print-args " + wide(file.string()) + u" " + tail));
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        std::vector<std::string> arguments;
        for (const auto& line : readLines(file)) {
            // Each line is one argument in the form fromHex reads, so spaces, quotes and empty
            // arguments survive the file.
            arguments.push_back(vx7::testing::fromHex(line));
        }
        return arguments;
    }
    void TearDown() override
    {
        if (info.hProcess) {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }

    vx7::testing::TempDir folder;
    std::u16string helper = wide(WINAPI_HELPER);
    PROCESS_INFORMATION info{};
};

TEST_F(ProcessTest, TheCommandLineIsSplitByTheSystemsRules)
{
    struct Case {
        std::u16string tail;
        std::vector<std::string> arguments;
    };
    // An odd run of backslashes before a quote gives half of them plus a literal quote, and an
    // even run gives half and toggles quoting: a\\\"b gives a\"b, while a\\\\"b c" gives a\\b c.
    const Case cases[] = {
        {u"a b\tc", {"a", "b", "c"}},
        {u"\"a b\" c", {"a b", "c"}},
        {u"a\"b c\"d", {"ab cd"}},
        {u"\"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
        {u"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {u"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {u"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {u"a\"b\"\" c d", {"ab\" c d"}},
        {u"\"\" x", {"", "x"}},
        {u"caf\u00e9 \U0001F600", {"caf\xc3\xa9", "\xf0\x9f\x98\x80"}},
    };
    for (const auto& c : cases) {
        auto arguments = argumentsFor(c.tail);
        EXPECT_THAT(arguments, ElementsAreArray(c.arguments)) << winrt::to_string(c.tail);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        // Clearing info after closing keeps TearDown from closing these handles again.
        info = {};
    }
}

TEST_F(ProcessTest, TheProgramNameIsTakenUpToItsClosingQuote)
{
    auto file = folder.path() / "args.txt";
    // The quoted name holds a space and names no existing file, yet the helper runs and exits 0.
    // The name ends at its closing quote, and the path actually run is the application name.
    ASSERT_TRUE(start(u"\"C:\\Program Files\\x.exe\" print-args " + wide(file.string())));
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(ProcessTest, ExitCodesAndStillActive)
{
    ASSERT_TRUE(start(u"helper wait-for-signal"));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    // The thread id equals the process id, so kill can use dwProcessId as a pid.
    EXPECT_EQ(info.dwThreadId, info.dwProcessId);
    kill(static_cast<pid_t>(info.dwProcessId), SIGTERM);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // The thread handle is signalled as well once the process has ended.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // A death by signal is reported as 128 plus the signal number, for example 128 + 15 = 143 for
    // SIGTERM.
    EXPECT_EQ(code, 128u + SIGTERM);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);

    ASSERT_TRUE(start(u"helper exit 42"));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
    // Asking again gives the same code, so the exit status is kept after the first query.
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 42u);
}

TEST_F(ProcessTest, NoDescriptorIsInherited)
{
    // Opened without O_CLOEXEC; with inheritance off, the child must still see only 0, 1 and 2.
    int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    auto file = folder.path() / "fds.txt";
    ASSERT_TRUE(start(u"helper list-fds " + wide(file.string())));
    WaitForSingleObject(info.hProcess, INFINITE);
    close(leaky);
    EXPECT_THAT(readLines(file), ElementsAre("0", "1", "2"));
}

TEST_F(ProcessTest, TheApplicationNameIsUsedAsGivenAndTheFolderIsSet)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::u16string line = u"ls";
    SetLastError(0);
    // The application name is not searched for on the path, so "ls" fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(CreateProcessW(u"ls", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    auto copy = folder.path() / "copy.exe";
    std::filesystem::copy_file(WINAPI_HELPER, copy);
    auto file = folder.path() / "args.txt";
    line = u"copy.exe print-args args.txt here";
    auto directory = wide(folder.path().string());
    // Both the relative program name and args.txt resolve in the given folder.
    ASSERT_TRUE(CreateProcessW(u"copy.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                               &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    EXPECT_THAT(readLines(file), ElementsAre("68657265"));
}

TEST_F(ProcessTest, ALongCommandLineStillWorks)
{
    // 20000 characters, so the command line must not be cut to a fixed size.
    std::string longArgument(20000, 'x');
    auto line = wide(longArgument);
    line += u" end";
    auto arguments = argumentsFor(line);
    EXPECT_THAT(arguments, ElementsAre(longArgument, "end"));
}

TEST_F(ProcessTest, BadHandlesAreRefused)
{
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7ff0)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetExitCodeProcess(nullptr, &code));
    // An unknown handle makes the wait return WAIT_FAILED instead of blocking.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(4000), 0), WAIT_FAILED);
}

TEST(ProcessIds, AreTheSystemsIds)
{
    // Process and thread ids are the Linux pid and tid.
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
}

} // namespace
