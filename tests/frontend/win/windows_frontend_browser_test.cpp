// The main window and the life of its browser: a browser that ends closes the window, and a
// later start of the program brings the window forward whatever its state.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "running_frontend.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/menus.h"
#include "winapi/testing/notification_area.h"
#include "winapi/testing/webview.h"

namespace vx7::testing {

namespace {

using winapi::testing::HeadlessWebView;

constexpr UINT trayHideCommand = 401;

class WindowsFrontendBrowserTest : public RunningFrontendTest {
protected:
    // What a later start of the program hands over.
    void handOver()
    {
        const std::vector<std::string_view> arguments{"vx7.exe"};
        app->onActivated(arguments);
    }

    bool hideFromTheIcon()
    {
        winapi::testing::ScopedMenuDriver menu([](const winapi::testing::PopupMenu&) { return trayHideCommand; });
        const auto icon = winapi::testing::trayIcons().front();
        return winapi::testing::useTrayIcon(icon.window, icon.id, winapi::testing::TrayAction::RightClick) &&
               pump([&] { return mainWindowMinimized(); });
    }
};

TEST_F(WindowsFrontendBrowserTest, ABrowserThatEndsClosesTheWindowAsItsCloseBoxDoes)
{
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        ASSERT_FALSE(platform->settings().contains("position"));
        HeadlessWebView().endBrowser();
        ASSERT_TRUE(pump([&] { return mainWindow() == nullptr; }));
        EXPECT_TRUE(platform->settings().contains("position")) << "the position is saved";
        EXPECT_TRUE(app->isTerminating());
        EXPECT_TRUE(log.contains("error: The browser has ended; the main window closes"));
    });
}

TEST_F(WindowsFrontendBrowserTest, AHandOverShowsAndRaisesTheWindowWhateverItsState)
{
    runProgram([&] {
        ASSERT_TRUE(waitForApp());
        HWND window = mainWindow();

        ASSERT_TRUE(hideFromTheIcon());
        handOver();
        EXPECT_TRUE(mainWindowInFront()) << "after Hide";

        winapi::testing::userMinimize(window);
        ASSERT_TRUE(mainWindowMinimized());
        handOver();
        EXPECT_TRUE(mainWindowInFront()) << "after minimising";

        ShowWindow(window, SW_HIDE);
        handOver();
        EXPECT_TRUE(mainWindowInFront()) << "after hiding";
        EXPECT_TRUE(winapi::testing::windowState(window)->visible);

        {
            winapi::testing::OtherProgramWindow other;
            other.activate();
            ASSERT_FALSE(mainWindowInFront());
            handOver();
            EXPECT_TRUE(mainWindowInFront()) << "behind another program";
        }

        // Already in front as far as the desktop knows: no activation comes, yet the browser is
        // still brought forward with the window.
        ASSERT_TRUE(mainWindowInFront());
        const auto focusMoves = HeadlessWebView().focusMoves().size();
        handOver();
        EXPECT_TRUE(mainWindowInFront());
        EXPECT_EQ(HeadlessWebView().focusMoves().size(), focusMoves + 1);
    });
}

} // namespace
} // namespace vx7::testing
