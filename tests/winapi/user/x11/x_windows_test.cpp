#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/x_actions.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "x_window_fixture.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using winapi::testing::exists;
using winapi::testing::received;
using winapi::testing::receivedAny;
using winapi::testing::XWindowTest;

TEST_F(XWindowTest, ShowsTitleClassIconAndMinimumSize)
{
    EXPECT_NE(property("_NET_WM_NAME").find("\"Vindue – ørn\""), std::string::npos) << property("_NET_WM_NAME");
    EXPECT_NE(property("WM_CLASS").find("\"XWindowTestClass\""), std::string::npos);
    // Width, height, then the pixels as ARGB.
    EXPECT_NE(property("_NET_WM_ICON").find("Icon (2 x 2)"), std::string::npos) << property("_NET_WM_ICON");
    auto hints = property("WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("program specified minimum size"), std::string::npos) << hints;
    EXPECT_NE(property("WM_PROTOCOLS").find("WM_DELETE_WINDOW"), std::string::npos);
}

TEST_F(XWindowTest, TheWindowManagersCloseBecomesWmClose)
{
    vx7::testing::closeByWindowManager(*session, xWindow);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return !exists(window); }));
    EXPECT_TRUE(receivedAny(WM_CLOSE));
}

// A move and a resize by the window manager reach the window procedure as the messages of a
// move by the person, and the model's rectangle follows.
TEST_F(XWindowTest, MovesAndSizesByTheWindowManagerAreReported)
{
    RECT before{};
    GetWindowRect(window, &before);
    RECT client{};
    GetClientRect(window, &client);
    received().clear();
    ASSERT_TRUE(session->xdotool({"windowmove", xWindow, "400", "300"}));
    ASSERT_TRUE(session->xdotool({"windowsize", xWindow, "500", "350"}));
    ASSERT_TRUE(winapi::testing::pumpUntil([&] {
        RECT now{};
        GetClientRect(window, &now);
        return now.right == 500 && now.bottom == 350;
    }));
    EXPECT_TRUE(receivedAny(WM_WINDOWPOSCHANGING));
    EXPECT_TRUE(receivedAny(WM_WINDOWPOSCHANGED));
    EXPECT_TRUE(receivedAny(WM_SIZE));
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_NE(after.left, before.left);
}

TEST_F(XWindowTest, PlacementByTheProgramMovesTheXWindow)
{
    SetWindowPos(window, nullptr, 700, 150, 800, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window, &client);
    auto expected = "Geometry: " + std::to_string(client.right) + "x" + std::to_string(client.bottom);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] {
        auto geometry = session->xdotool({"getwindowgeometry", xWindow}).value_or("");
        return geometry.find(expected) != std::string::npos;
    })) << expected;
}

TEST_F(XWindowTest, StayOnTopSetsTheAboveState)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pumpUntilProperty("_NET_WM_STATE", "_NET_WM_STATE_ABOVE"));
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pumpUntilProperty("_NET_WM_STATE", "_NET_WM_STATE_ABOVE", false));
}

TEST_F(XWindowTest, MinimisingByTheWindowManagerMinimisesTheWindow)
{
    ASSERT_TRUE(session->xdotool({"windowminimize", xWindow}));
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return IsIconic(window) != FALSE; }));
    ShowWindow(window, SW_RESTORE);
    EXPECT_TRUE(pumpUntilProperty("WM_STATE", "Normal"));
}

TEST_F(XWindowTest, ActivationFollowsTheWindowManager)
{
    HWND second = CreateWindowExW(0, u"XWindowTestClass", u"Second", WS_OVERLAPPEDWINDOW, 900, 120, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(second, SW_SHOWNORMAL);
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return GetForegroundWindow() == second; }));
    ASSERT_TRUE(session->xdotool({"windowactivate", xWindow}));
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return GetForegroundWindow() == window; }));
    DestroyWindow(second);
}

TEST_F(XWindowTest, MonitorsAndWorkAreaComeFromTheScreen)
{
    std::vector<MONITORINFO> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            GetMonitorInfoW(monitor, &info);
            reinterpret_cast<std::vector<MONITORINFO>*>(data)->push_back(info);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    if (!session->twoMonitors()) {
        GTEST_SKIP() << "the screen is one monitor under " << vx7::testing::XSession::name(session->windowManager());
    }
    ASSERT_EQ(monitors.size(), 2u);
    std::ranges::sort(monitors, {}, [](const MONITORINFO& info) { return info.rcMonitor.left; });
    EXPECT_EQ(monitors[0].rcMonitor.right - monitors[0].rcMonitor.left, 1280);
    EXPECT_EQ(monitors[1].rcMonitor.left, 1280);
    EXPECT_EQ(monitors[1].dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(GetDpiForWindow(window), 96u);
}

// Another program's panel reserves a strip on the left: the work area follows the window manager's
// figure while the program runs, and again when the panel goes.
TEST_F(XWindowTest, TheWorkAreaFollowsAnotherProgramsPanel)
{
    auto leftWork = [] {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST), &info);
        return info.rcWork.left;
    };
    ASSERT_EQ(leftWork(), 0);
    Display* display = session->connection();
    ::Window panel = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 800, 0, 0, 0);
    long strut[12] = {40, 0, 0, 0, 0, 799, 0, 0, 0, 0, 0, 0};
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    // Where it asks to be, whichever monitor the window manager would choose for a new window.
    XSizeHints* place = XAllocSizeHints();
    place->flags = USPosition;
    XSetWMNormalHints(display, panel, place);
    XFree(place);
    Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    XMapWindow(display, panel);
    XFlush(display);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return leftWork() == 40; })) << leftWork();
    XDestroyWindow(display, panel);
    XFlush(display);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return leftWork() == 0; })) << leftWork();
}

TEST_F(XWindowTest, FrameBoundsIncludeTheWindowManagersDecorations)
{
    RECT frame{};
    ASSERT_EQ(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), S_OK);
    auto geometry = session->xdotool({"getwindowgeometry", xWindow}).value_or("");
    RECT client{};
    GetClientRect(window, &client);
    // Openbox draws a title bar above the client area.
    EXPECT_GT(frame.bottom - frame.top, client.bottom) << geometry;
}

} // namespace
