#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <sstream>

#include "src/platform/win/crash_hook.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_scanner.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::ChildProcess;
using vx7::testing::readFileText;

struct Crash {
    std::string thread;
    std::vector<std::string> laterLines;
    int status = 0;
    std::string reporterLog;
};

class CrashHookTest : public ::testing::Test {
protected:
    // Runs the crashing program from its folder, with the stand-in reporter answering `exitCode`.
    Crash crash(const std::string& kind, int exitCode, const fs::path& program = VX7_CRASH_HELPER)
    {
        auto reporterLog = folder.path() / "reporter.log";
        ChildProcess child(program, {kind},
                           {{"VX7_TEST_REPORTER_LOG", reporterLog.string()},
                            {"VX7_TEST_REPORTER_EXIT", std::to_string(exitCode)},
                            {"VX7_TEST_CRASH_LOG", (folder.path() / "crash.log").string()}});
        Crash result;
        if (auto first = child.readLine(); first && first->starts_with("thread ")) {
            result.thread = first->substr(7);
        }
        while (auto line = child.readLine()) {
            result.laterLines.push_back(*line);
        }
        result.status = child.wait().value_or(-1);
        result.reporterLog = readFileText(reporterLog);
        return result;
    }

    vx7::testing::TempDir folder;
};

struct Kind {
    const char* name;
    int signal;
    const char* code;
};

class CrashKinds : public CrashHookTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(CrashKinds, TheReporterGetsTheCrashAndItsZeroEndsTheProcessWithoutDefaultHandling)
{
    auto kind = GetParam();
    auto result = crash(kind.name, 0);
    ASSERT_TRUE(WIFEXITED(result.status)) << result.status;
    EXPECT_EQ(WEXITSTATUS(result.status), 128 + kind.signal);

    // "tumbleguard.exe <process> <thread> <address> | code <code>\n", the address not zero.
    using vx7::testing::isDigit;
    auto isHex = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); };
    auto isLeadingHex = [&](char c) { return c != '0' && isHex(c); };
    vx7::testing::TextScanner line(result.reporterLog);
    std::string_view thread, code;
    ASSERT_TRUE(line.take("tumbleguard.exe ") && line.takeWhile(isDigit) && line.take(" ")
                && line.takeWhile(isDigit, &thread) && line.take(" 0x") && line.takeWhile(isLeadingHex, nullptr, 1, 1)
                && line.takeWhile(isHex, nullptr, 0) && line.take(" | code 0x")
                && line.takeWhile(isHex, &code) && line.take("\n") && line.atEnd())
        << result.reporterLog;
    EXPECT_EQ(thread, result.thread);
    EXPECT_EQ("0x" + std::string(code), kind.code);
    // Nothing taken from the heap or logged once the crash began.
    EXPECT_THAT(result.laterLines, ::testing::IsEmpty());
    EXPECT_EQ(readFileText(folder.path() / "crash.log"), "");
}

TEST_P(CrashKinds, AnyOtherExitCodeOfTheReporterLetsTheDefaultHandlingGoOn)
{
    auto kind = GetParam();
    for (int exitCode : {1, 2}) {
        auto result = crash(kind.name, exitCode);
        ASSERT_TRUE(WIFSIGNALED(result.status)) << result.status;
        EXPECT_EQ(WTERMSIG(result.status), kind.signal);
        EXPECT_THAT(result.reporterLog, ::testing::StartsWith("tumbleguard.exe "));
        fs::remove(folder.path() / "reporter.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashKinds,
                         ::testing::Values(Kind{"segv", SIGSEGV, "0xc0000005"}, Kind{"abort", SIGABRT, "0x40000015"},
                                           Kind{"throw", SIGABRT, "0x40000015"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashHookTest, WithoutAReporterNextToTheProgramTheDefaultHandlingComesAtOnce)
{
    auto alone = folder.path() / "alone";
    fs::create_directory(alone);
    fs::copy_file(VX7_CRASH_HELPER, alone / "program");
    auto result = crash("segv", 0, alone / "program");
    ASSERT_TRUE(WIFSIGNALED(result.status));
    EXPECT_EQ(WTERMSIG(result.status), SIGSEGV);
    EXPECT_EQ(result.reporterLog, "");
}

TEST_F(CrashHookTest, AProgramPathLongerThan260CharactersStillFindsItsReporter)
{
    auto deep = folder.path();
    while (deep.string().size() <= 300) {
        deep /= std::string(60, 'd');
    }
    fs::create_directories(deep);
    fs::copy_file(VX7_CRASH_HELPER, deep / "program");
    fs::copy_file(VX7_FAKE_REPORTER, deep / "tumbleguard.exe");
    auto result = crash("segv", 0, deep / "program");
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_THAT(result.reporterLog, ::testing::StartsWith("tumbleguard.exe "));
}

TEST(CrashReporterCommandLine, IsTheQuotedNameAndThreeNumbers)
{
    std::pmr::u16string line;
    vx7::platform::win::appendCrashReporterCommandLine(line, 8, 12, reinterpret_cast<const void*>(0x00AB00));
    EXPECT_EQ(line, u"\"tumbleguard.exe\" 8 12 0xab00");
    line.clear();
    vx7::platform::win::appendCrashReporterCommandLine(line, 4294967295u, 0, nullptr);
    EXPECT_EQ(line, u"\"tumbleguard.exe\" 4294967295 0 0x0");
}

TEST(ExecutablePath, IsTheRunningProgram)
{
    EXPECT_EQ(vx7::platform::win::executablePath(), fs::read_symlink("/proc/self/exe"));
}

} // namespace
