#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "src/platform/win/windows_single_instance.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"

namespace {

using vx7::platform::win::WindowsSingleInstance;
using vx7::testing::ChildProcess;

// As the helper reports arguments: "-" for an empty one.
std::string hex(std::string_view bytes)
{
    return bytes.empty() ? "-" : vx7::testing::toHex(bytes);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};

// Separate processes, as the program starts: the helper is one start of the program.
class SingleInstanceProcessTest : public SingleInstanceTest {
protected:
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                        const ChildProcess::Environment& environment = {})
    {
        auto variables = winapi::testing::winapiEnvironment();
        for (const auto& [name, value] : environment) {
            variables[name] = value;
        }
        return std::make_unique<ChildProcess>(VX7_INSTANCE_HELPER, arguments, variables);
    }
    // Starts a second instance and expects it to hand over and end with 0.
    void startSecondary(const std::vector<std::string>& arguments)
    {
        auto secondary = start(arguments);
        EXPECT_EQ(secondary->readLine(), "secondary");
        auto status = secondary->wait();
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
};

TEST_F(SingleInstanceProcessTest, ASecondStartHandsItsArgumentsToTheFirstAndEnds)
{
    auto primary = start({"first"});
    ASSERT_EQ(primary->readLine(), "primary");
    startSecondary({"a", "", "c", ""});
    EXPECT_EQ(primary->readLine(), "activated 5 " + hex(VX7_INSTANCE_HELPER) + " 61 - 63 -");
    startSecondary({"vx7-sso:token=\xc3\xa6"});
    EXPECT_EQ(primary->readLine(), "activated 2 " + hex(VX7_INSTANCE_HELPER) + " " + hex("vx7-sso:token=\xc3\xa6"));
}

TEST_F(SingleInstanceProcessTest, AfterTheFirstIsKilledTheNextStartBecomesTheFirst)
{
    auto killed = start({});
    ASSERT_EQ(killed->readLine(), "primary");
    killed->kill(SIGKILL);
    killed->wait();

    auto next = start({});
    ASSERT_EQ(next->readLine(), "primary");
    startSecondary({"again"});
    EXPECT_EQ(next->readLine(), "activated 2 " + hex(VX7_INSTANCE_HELPER) + " " + hex("again"));
}

TEST_F(SingleInstanceProcessTest, AStartWhileTheFirstHasNoWindowGivesUpInTimeOrBecomesTheFirst)
{
    // The first has let go of its window, not yet of the mutex, as while it ends.
    auto ending = start({}, {{"VX7_TEST_INSTANCE_MODE", "no-window"}});
    ASSERT_EQ(ending->readLine(), "window-gone");
    ASSERT_EQ(ending->readLine(), "primary");
    auto failed = start({"dropped"});
    EXPECT_EQ(failed->readLine(std::chrono::seconds(30)),
              "failed The running instance of the program did not take this start's arguments within 5 seconds");
    auto status = failed->wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);

    // Once it has ended, the start that waited for it is the first.
    auto next = start({"next"});
    ending->kill(SIGKILL);
    ending->wait();
    EXPECT_EQ(next->readLine(), "primary");
}

// In this process: the test sends the hand-over messages itself.
class SingleInstanceReceiverTest : public SingleInstanceTest {
protected:
    LRESULT send(ULONG_PTR dataWord, std::string_view bytes)
    {
        HWND window = FindWindowW(WindowsSingleInstance::windowClassName, nullptr);
        EXPECT_NE(window, nullptr);
        COPYDATASTRUCT data{dataWord, static_cast<DWORD>(bytes.size()),
                            bytes.empty() ? nullptr : const_cast<char*>(bytes.data())};
        return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    std::vector<std::vector<std::string>> calls;
    WindowsSingleInstance::ActivationListener record = [this](std::span<const std::string_view> arguments) {
        calls.emplace_back(arguments.begin(), arguments.end());
    };
};

TEST_F(SingleInstanceReceiverTest, TheFirstInstanceOwnsTheMutexAndTheWindow)
{
    std::vector<std::string_view> arguments{"program", "ignored"};
    WindowsSingleInstance instance(arguments);
    EXPECT_TRUE(instance.isPrimary());
    EXPECT_NE(FindWindowW(WindowsSingleInstance::windowClassName, nullptr), nullptr);
}

TEST_F(SingleInstanceReceiverTest, MessagesAreTakenOnlyWithTheDataWordAndAListener)
{
    WindowsSingleInstance instance({});
    EXPECT_EQ(send(WindowsSingleInstance::dataWord, "a"), 0);
    instance.addActivationListener(record);
    instance.addActivationListener(record);
    EXPECT_EQ(send(0x56583701, "a"), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(send(WindowsSingleInstance::dataWord, std::string_view("a\0\0c\0", 5)), 1);
    using ::testing::ElementsAre;
    EXPECT_THAT(calls, ElementsAre(ElementsAre("a", "", "c", ""), ElementsAre("a", "", "c", "")));
}

TEST_F(SingleInstanceReceiverTest, MalformedHandOversAreRefusedWithALogLine)
{
    vx7::testing::LogCapture log;
    WindowsSingleInstance instance({});
    instance.addActivationListener(record);
    const std::pair<std::string, std::string> cases[] = {
        {"", "warning: Refused a hand-over of 0 bytes"},
        {std::string(WindowsSingleInstance::maxHandOverBytes + 1, 'a'), "warning: Refused a hand-over of 98302 bytes"},
        {std::string("vx7.exe\0\xff", 9), "warning: Refused a hand-over that is not UTF-8 (9 bytes)"},
        {"\xc0\xaf", "warning: Refused a hand-over that is not UTF-8 (2 bytes)"},
        {"\xed\xa0\x80", "warning: Refused a hand-over that is not UTF-8 (3 bytes)"},
        {"\xf4\x90\x80\x80", "warning: Refused a hand-over that is not UTF-8 (4 bytes)"},
        {"\xe2\x82", "warning: Refused a hand-over that is not UTF-8 (2 bytes)"},
    };
    for (const auto& [bytes, line] : cases) {
        EXPECT_EQ(send(WindowsSingleInstance::dataWord, bytes), 0) << line;
        EXPECT_TRUE(log.contains(line)) << line;
    }
    EXPECT_EQ(send(0x56583701, "a"), 0);
    EXPECT_TRUE(log.contains("warning: Refused a hand-over with the data word 0x56583701"));
    EXPECT_TRUE(calls.empty());
    // The longest command line and every character of Unicode pass.
    const std::string longest(WindowsSingleInstance::maxHandOverBytes, 'a');
    EXPECT_EQ(send(WindowsSingleInstance::dataWord, longest), 1);
    EXPECT_EQ(send(WindowsSingleInstance::dataWord, "\x7f\xc2\x80\xe2\x82\xac\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"), 1);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SingleInstanceReceiverTest, AThrowingListenerIsStoppedAtTheWindow)
{
    vx7::testing::LogCapture log;
    WindowsSingleInstance instance({});
    instance.addActivationListener([](auto) { throw std::runtime_error("listener fails"); });
    EXPECT_EQ(send(WindowsSingleInstance::dataWord, "x"), 0);
    EXPECT_TRUE(log.contains("error: Activation listener failed with exception: listener fails"));
}

TEST_F(SingleInstanceReceiverTest, AMutexThatCannotBeMadeIsAnException)
{
    std::filesystem::create_directories(root.path() / "runtime");
    std::ofstream(root.path() / "runtime" / "mutex") << "not a folder";
    try {
        WindowsSingleInstance instance({});
        FAIL() << "made";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    }
}

} // namespace
