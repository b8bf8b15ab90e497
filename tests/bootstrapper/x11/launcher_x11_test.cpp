// The launcher on a virtual display: with nothing to start, its warning is a GTK message box
// that Enter answers. Nobody asked for it: it comes without the keyboard and stays until the
// person closes it, under each window manager of the tests.
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"
#include "tests/support/x_typing_person.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vx7::testing;

// The launcher alone in a folder, started on the display.
class LauncherWithNothingToStart {
public:
    explicit LauncherWithNothingToStart(XSession& session)
    {
        fs::copy_file(BOOTSTRAPPER, folder_.path() / "bootstrapper.exe");
        auto environment = session.environment();
        environment["VX7_WINAPI_ROOT"] = (folder_.path() / "root").string();
        launcher_ = std::make_unique<ChildProcess>(folder_.path() / "bootstrapper.exe", std::vector<std::string>{},
                                                   environment);
    }

    ChildProcess& launcher() { return *launcher_; }

private:
    TempDir folder_;
    std::unique_ptr<ChildProcess> launcher_;
};

TEST(LauncherOnTheDesktop, NothingToStartShowsTheWarningOnTheScreen)
{
    if (auto missing = XSession::missingPrograms()) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.width = 1280, .height = 800});
    LauncherWithNothingToStart start(session);

    auto box = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(box.empty());
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "launcher_message_box.png");
    pressKeys(session, box, "Return");
    auto status = start.launcher().wait(30s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

class LauncherUnderEachManager : public ::testing::TestWithParam<XSession::WindowManager> {};

// Someone types into another program while the launcher's warning comes: every key, spaces among
// them, reaches that program; the box asks for attention (a window of its own in the taskbar) and
// stays until the person turns to it and closes it.
TEST_P(LauncherUnderEachManager, TheWarningTakesNoKeyFromAnotherProgramAndStaysUntilClosed)
{
    if (auto missing = XSession::missingPrograms(GetParam())) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.windowManager = GetParam()});
    TypingPerson person(session, X_SELECTION_OWNER);
    ASSERT_TRUE(person.ready());
    ASSERT_TRUE(person.start());
    LauncherWithNothingToStart start(session);
    auto box = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(box.empty());
    EXPECT_TRUE(pollUntil([&] { return asksForAttention(session, box); }));
    auto typed = person.stopAfter(30);
    EXPECT_TRUE(typed.allArrived) << typed.keys;
    EXPECT_EQ(activeWindow(session), person.window());
    EXPECT_EQ(keyboardWindow(session), person.window());
    EXPECT_EQ(session.xprop({"-id", box, "_NET_WM_STATE"}).value_or("").find("SKIP_TASKBAR"), std::string::npos);
    EXPECT_EQ(waitForWindow(session, "^Tavimoro 5$"), box);
    EXPECT_FALSE(start.launcher().wait(0ms));

    ASSERT_TRUE(clickIntoWindow(session, box));
    session.xdotool({"key", "Return"});
    auto status = start.launcher().wait(30s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

INSTANTIATE_TEST_SUITE_P(Managers, LauncherUnderEachManager,
                         ::testing::Values(XSession::WindowManager::openbox, XSession::WindowManager::icewm,
                                           XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(XSession::name(info.param)); });

} // namespace
