// One look-up's check has one time for all it looks at: a window in front that holds the windows
// of many programs, each with many descriptors, is decided within that processor time (and a step
// begun before it ran out), within the bound on the clock, and a program that could not be settled
// in it gets no key. On a server with the X-Resource extension and on one without it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_actions.h"
#include "winapi/keyboard.h"
#include "winapi/src/x11/look_up/look_up_budget.h"
#include "winapi/src/x11/look_up/x_front.h"
#include "winapi/src/x11/x_display.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

namespace {

using namespace winapi::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// As many programs as the server takes clients besides the desktop's own, each with more
// descriptors than the look-up reads in its time.
constexpr int programs = 200;
constexpr rlim_t descriptors = 16000;
using winapi::detail::LookUpBudget;
// The check's own processor time, and a step begun before it ran out.
constexpr auto workBound = LookUpBudget::whole + 100ms;
// The bound on the clock, and what a loaded machine may add to it (the thread waiting for a
// processor after the bound).
constexpr auto clockBound = LookUpBudget::waitingBound + 1000ms;

// What the step took on the clock and in this thread's processor time, in milliseconds.
struct Took {
    long long clock = 0;
    long long work = 0;
};
template <typename Step>
Took measure(Step step)
{
    auto clockStart = Clock::now();
    auto workStart = LookUpBudget::threadTime();
    step();
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    return {duration_cast<milliseconds>(Clock::now() - clockStart).count(),
            duration_cast<milliseconds>(LookUpBudget::threadTime() - workStart).count()};
}

class XLookUpBudget : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION(std::nullopt, std::nullopt, std::nullopt, GetParam());
        ASSERT_TRUE(winapi::detail::gtkReady());
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max < descriptors + 64) {
            GTEST_SKIP() << "a process may not open enough descriptors here";
        }
    }
};

TEST_P(XLookUpBudget, AWindowHoldingManyProgramsWithManyDescriptorsIsDecidedInTimeAndGetsNoKey)
{
    auto& session = *xSession();
    vx7::testing::ChildProcess crowd(X_CROWDED_WINDOW, {std::to_string(programs), std::to_string(descriptors)},
                                     session.environment());
    ASSERT_TRUE(crowd.waitForLine("ready", 120s));
    auto window = waitForTitle(session, "Crowded window");
    ASSERT_TRUE(vx7::testing::activateWindow(session, window));

    auto check = measure([] { EXPECT_TRUE(winapi::detail::ctrlCMayNotCopy()); });
    EXPECT_LT(check.work, std::chrono::milliseconds(workBound).count()) << "the check worked that long";
    EXPECT_LT(check.clock, std::chrono::milliseconds(clockBound).count()) << "the check took that long";

    // The copy keystroke, as the look-up sends it.
    std::vector<INPUT> keys(4);
    for (auto& key : keys) {
        key.type = INPUT_KEYBOARD;
    }
    keys[0].ki.wVk = keys[3].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = keys[2].ki.wVk = 'C';
    keys[2].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    auto send = measure([&] { SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)); });
    EXPECT_LT(send.work, std::chrono::milliseconds(workBound).count()) << "sending the keys worked that long";
    EXPECT_LT(send.clock, std::chrono::milliseconds(clockBound).count()) << "sending the keys took that long";
    session.xdotool({"key", "F12"});
    EXPECT_EQ(crowd.readLine(30s), "key: F12");
}

INSTANTIATE_TEST_SUITE_P(Servers, XLookUpBudget, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "WithXResource" : "WithoutXResource");
});

} // namespace
