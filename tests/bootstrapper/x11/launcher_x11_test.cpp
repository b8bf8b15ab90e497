// The launcher on a virtual display: with nothing to start, its warning is a GTK message box
// that Enter answers.
#include <sys/wait.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vx7::testing;

TEST(LauncherOnTheDesktop, NothingToStartShowsTheWarningOnTheScreen)
{
    if (auto missing = XSession::missingPrograms()) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.width = 1280, .height = 800});
    TempDir folder;
    fs::copy_file(BOOTSTRAPPER, folder.path() / "bootstrapper.exe");
    auto environment = session.environment();
    environment["VX7_WINAPI_ROOT"] = (folder.path() / "root").string();
    ChildProcess launcher(folder.path() / "bootstrapper.exe", {}, environment);

    auto box = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(box.empty());
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "launcher_message_box.png");
    pressKeys(session, box, "Return");
    auto status = launcher.wait(30s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

} // namespace
