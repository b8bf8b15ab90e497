#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sstream>

#include "tests/support/child_process.h"

namespace {

using vx7::testing::ChildProcess;

struct Outcome {
    std::string thread;
    std::vector<std::string> filterLines;
    int status = 0;
};

// Runs the helper that installs a filter answering `answer` and then meets `kind`.
Outcome crash(const std::string& kind, int answer)
{
    ChildProcess child(WINAPI_HELPER, {"crash", kind, std::to_string(answer)});
    Outcome outcome;
    auto first = child.readLine();
    if (first && first->starts_with("thread ")) {
        outcome.thread = first->substr(7);
    }
    while (auto line = child.readLine()) {
        outcome.filterLines.push_back(*line);
    }
    outcome.status = child.wait().value_or(-1);
    return outcome;
}

std::string hex(unsigned long long value)
{
    std::stringstream text;
    text << std::hex << value;
    return text.str();
}

struct Kind {
    std::string name;
    int signal;
    unsigned long code;
};

class ExceptionFilterTest : public ::testing::TestWithParam<Kind> {};

TEST_P(ExceptionFilterTest, TheFilterSeesTheFaultOnItsThreadAndExecuteHandlerEndsTheProcess)
{
    auto [name, signal, code] = GetParam();
    auto outcome = crash(name, 1);
    ASSERT_EQ(outcome.filterLines.size(), 1u);
    std::istringstream line(outcome.filterLines[0]);
    std::string word, exceptionCode, parameters, address, registers, thread;
    line >> word >> exceptionCode >> parameters >> address >> registers >> thread;
    EXPECT_EQ(exceptionCode, hex(code));
    EXPECT_EQ(registers, "1");
    EXPECT_EQ(thread, hex(std::stoul(outcome.thread)));
    if (signal == SIGSEGV) {
        EXPECT_EQ(parameters, "2");
    }
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 128 + signal);
}

TEST_P(ExceptionFilterTest, ContinueSearchLetsTheDefaultHandlingGoOn)
{
    auto [name, signal, code] = GetParam();
    auto outcome = crash(name, 0);
    EXPECT_EQ(outcome.filterLines.size(), 1u);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), signal);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExceptionFilterTest,
                         ::testing::Values(Kind{"segv", SIGSEGV, 0xC0000005}, Kind{"abort", SIGABRT, 0x40000015},
                                           Kind{"throw", SIGABRT, 0x40000015},
                                           Kind{"divide", SIGFPE, 0xC0000094}, Kind{"trap", SIGTRAP, 0x80000003},
                                           Kind{"illegal", SIGILL, 0xC000001D}, Kind{"bus", SIGBUS, 0xC0000006},
                                           Kind{"overflow", SIGSEGV, 0xC0000005}),
                         [](const auto& info) { return info.param.name; });

TEST(FailFast, BypassesTheFilter)
{
    auto outcome = crash("fail-fast", 1);
    EXPECT_TRUE(outcome.filterLines.empty());
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
}

} // namespace
