// A crash under the crash hook on a virtual display: the real reporter shows its consent dialog,
// drawn by GTK, and Enter (Ja) sends the dump to the loopback server.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"
#include "tests/tumbleguard/raw_http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vx7::testing;

TEST(ConsentDialogOnTheDesktop, ACrashAsksOnTheScreenAndJaSendsTheDump)
{
    if (auto missing = XSession::missingPrograms()) {
        GTEST_SKIP() << *missing;
    }
    XSession session(XSession::Options{.width = 1280, .height = 800});
    TempDir folder;
    fs::path app = folder.path() / "app";
    fs::create_directories(app);
    fs::copy_file(CRASHING_PROGRAM, app / "vx7.exe");
    fs::copy_file(TUMBLEGUARD, app / "tumbleguard.exe");
    RawHttpServer server([](const RawRequest&) { return RawAnswer{}; });

    auto environment = session.environment();
    environment["VX7_WINAPI_ROOT"] = (folder.path() / "root").string();
    environment["VX7_WINAPI_HOST_MAP"] = "https://crash.valmerik.com=" + server.origin();
    ChildProcess crashing(app / "vx7.exe", {"segv"}, environment);

    auto dialog = waitForWindow(session, "^Tavimoro 5$");
    ASSERT_FALSE(dialog.empty());
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "consent_dialog.png");
    // The program's icon for the window manager's title bar and window list.
    EXPECT_NE(session.xprop({"-id", dialog, "_NET_WM_ICON"}).value_or("").find("Icon ("), std::string::npos);
    auto asking = windowBox(session, dialog);
    // Ja is the default button.
    pressKeys(session, dialog, "Return");
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /api/vx7/minidump HTTP/1.1");
    EXPECT_NE(requests[0].body.find("MDMP"), std::string::npos);

    // The thanks, with OK only: its mnemonic ends the dialog, and the crashed program with it.
    // The dialog fits its text: the thanks take a line fewer than the question.
    session.xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tavimoro 5$"});
    EXPECT_TRUE(pollUntil([&] { return windowBox(session, dialog).height < asking.height; }))
        << windowBox(session, dialog).height << " of " << asking.height;
    screenshot(session, fs::path(VX7_X11_OUTPUT) / "consent_dialog_sent.png");
    pressKeys(session, dialog, "alt+o");
    auto status = crashing.wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
}

} // namespace
