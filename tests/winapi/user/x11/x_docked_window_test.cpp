// Windows docked as desktop toolbars on the real desktop: the strips they reserve, and what the
// window managers do to them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/x_actions.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "x_docking_fixture.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using winapi::testing::heldPlace;
using winapi::testing::placeToolbarOnTheRight;
using winapi::testing::received;
using winapi::testing::receivedAny;
using winapi::testing::sameRect;
using winapi::testing::sidebar;
using winapi::testing::XWindowTest;

// A desktop toolbar on the right reserves its strip, and gives it back when removed.
TEST_F(XWindowTest, AToolbarReservesItsStrip)
{
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    auto data = placeToolbarOnTheRight(window, screen);
    EXPECT_TRUE(pumpUntilProperty("_NET_WM_STRUT_PARTIAL", "= 0, 300, 0, 0,")) << property("_NET_WM_STRUT_PARTIAL");
    SHAppBarMessage(ABM_REMOVE, &data);
    EXPECT_TRUE(pumpUntilProperty("_NET_WM_STRUT_PARTIAL", "not found"));
}

// On the left monitor's right edge the strip lies between the monitors: a strut reaches in from the
// screen's edge and would take the right monitor's side too, so nothing is reserved; the toolbar
// still stands in its strip.
TEST_F(XWindowTest, AToolbarBetweenMonitorsReservesNothing)
{
    if (!session->twoMonitors()) {
        GTEST_SKIP() << "the screen is one monitor under " << vx7::testing::XSession::name(session->windowManager());
    }
    auto data = placeToolbarOnTheRight(window, RECT{0, 0, 1280, 800});
    ASSERT_EQ(data.rc.right, 1280);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] {
        RECT frame{};
        DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
        return frame.right <= 1280 && frame.right > 1200;
    }));
    EXPECT_NE(property("_NET_WM_STRUT_PARTIAL").find("not found"), std::string::npos) << property("_NET_WM_STRUT_PARTIAL");
    SHAppBarMessage(ABM_REMOVE, &data);
}

// The work area that the program knows for each monitor comes back whole once its strips are gone,
// in whatever order the window manager's word of them comes: here the word that a strip given up
// is free again comes while another strip of the program's stands on the other monitor, and no
// word follows the second (xfwm4's work area holds the primary monitor's strips alone).
class XToolbarWorkAreaTest : public XWindowTest,
                             public ::testing::WithParamInterface<vx7::testing::XSession::WindowManager> {
protected:
    void SetUp() override { setUpUnder(GetParam(), true); }

    // Pumps until the program has handled every event the server had sent it.
    static bool handledAll()
    {
        Display* display = winapi::detail::xDisplay();
        XSync(display, False);
        return winapi::testing::pumpUntil([&] { return XPending(display) == 0; });
    }
    static std::vector<RECT> workAreas()
    {
        std::vector<RECT> areas;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
                MONITORINFO info{};
                info.cbSize = sizeof info;
                GetMonitorInfoW(monitor, &info);
                reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcWork);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&areas));
        return areas;
    }
};

TEST_P(XToolbarWorkAreaTest, TheWorkAreaComesBackWholeWhateverTheOrderOfTheWindowManagersWord)
{
    ASSERT_TRUE(handledAll());
    const auto before = workAreas();
    ASSERT_EQ(before.size(), 2u);
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    Display* display = session->connection();
    const auto wholeWork = vx7::testing::numbers(*session, DefaultRootWindow(display), "_NET_WORKAREA", 4);
    ASSERT_EQ(wholeWork.size(), 4u);
    // On the primary (right) monitor's right edge: the window manager takes the strip off.
    auto data = placeToolbarOnTheRight(window, screen);
    ASSERT_TRUE(vx7::testing::pollUntil([&] {
        auto work = vx7::testing::numbers(*session, DefaultRootWindow(display), "_NET_WORKAREA", 4);
        return work.size() == 4 && work[0] + work[2] == data.rc.left;
    }));
    {
        vx7::testing::XSession::WindowManagerPause pause(*session);
        SHAppBarMessage(ABM_REMOVE, &data);
        // The program hears the work area without the strip while it has none.
        ASSERT_TRUE(handledAll());
        // On the other monitor's outer edge.
        data.uEdge = ABE_LEFT;
        data.rc = RECT{0, screen.top, 300, screen.bottom};
        ASSERT_TRUE(SHAppBarMessage(ABM_NEW, &data));
        SHAppBarMessage(ABM_SETPOS, &data);
        ASSERT_EQ(data.rc.left, 0);
        SetWindowPos(window, HWND_TOPMOST, data.rc.left, data.rc.top, 300, data.rc.bottom - data.rc.top,
                     SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    }
    ASSERT_TRUE(session->syncWithWindowManager());
    ASSERT_TRUE(handledAll());
    SHAppBarMessage(ABM_REMOVE, &data);
    ASSERT_TRUE(session->syncWithWindowManager());
    ASSERT_TRUE(handledAll());
    ASSERT_EQ(vx7::testing::numbers(*session, DefaultRootWindow(display), "_NET_WORKAREA", 4), wholeWork);
    auto after = workAreas();
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(sameRect(after[i], before[i])) << i << ": " << after[i].left << "-" << after[i].right << " instead of "
                                                   << before[i].left << "-" << before[i].right;
    }
}

// openbox's work area takes every strip off, xfwm4's only the primary monitor's.
INSTANTIATE_TEST_SUITE_P(Managers, XToolbarWorkAreaTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

// Under each window manager of the tests: what differs between them.
class XWindowUnderEachManagerTest : public winapi::testing::XDockingTest,
                                    public ::testing::WithParamInterface<vx7::testing::XSession::WindowManager> {
protected:
    void SetUp() override { setUpUnder(GetParam()); }
};

// Dragged by its title bar, a window moves; docked, it is not moved (the window manager is told
// so), and a move by another program's request is undone; the model's place stays.
TEST_P(XWindowUnderEachManagerTest, ADockedWindowIsNotMovedByTheWindowManager)
{
    auto dragBy = [&](int dx, int dy) {
        RECT frame{};
        DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
        RECT client = xClientOnScreen();
        vx7::testing::dragFrom(*session, (frame.left + frame.right) / 2, (frame.top + client.top) / 2, dx, dy);
    };
    RECT before = xClientOnScreen();
    dragBy(100, 50);
    ASSERT_EQ(xClientOnScreen().left, before.left + 100);

    Docked dock;
    ASSERT_NO_FATAL_FAILURE(dockOnTheRight(dock));
    auto& data = dock.data;
    const RECT& docked = dock.docked;
    const RECT& inStrip = dock.inStrip;
    dragBy(-600, 100);
    EXPECT_TRUE(sameRect(xClientOnScreen(), inStrip));
    // Each move is undone, however many there are.
    for (const char* x : {"600", "900", "600"}) {
        received().clear();
        ASSERT_TRUE(session->xdotool({"windowmove", xWindow, x, "200"}));
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return receivedAny(WM_WINDOWPOSCHANGING); }));
        EXPECT_TRUE(winapi::testing::pumpUntil([&] { return sameRect(xClientOnScreen(), inStrip); }))
            << xClientOnScreen().left << "," << xClientOnScreen().top << " instead of " << inStrip.left << ","
            << inStrip.top;
    }
    // A move right after the window went back, before the window manager's word of the return
    // reached the program, is undone too: that word is not taken for the window manager refusing
    // the strip.
    received().clear();
    std::optional<vx7::testing::XSession::WindowManagerPause> pause;
    ASSERT_TRUE(session->xdotool({"windowmove", xWindow, "600", "200"}));
    ASSERT_TRUE(session->syncWithWindowManager());
    pause.emplace(*session);
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return receivedAny(WM_WINDOWPOSCHANGING); }));
    pause.reset();
    ASSERT_TRUE(session->syncWithWindowManager());
    ASSERT_TRUE(sameRect(xClientOnScreen(), inStrip));
    ASSERT_TRUE(session->xdotool({"windowmove", xWindow, "900", "200"}));
    ASSERT_TRUE(session->syncWithWindowManager());
    received().clear();
    pause.emplace(*session);
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return receivedAny(WM_WINDOWPOSCHANGING); }));
    pause.reset();
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return sameRect(xClientOnScreen(), inStrip); }))
        << xClientOnScreen().left << "," << xClientOnScreen().top << " instead of " << inStrip.left << ","
        << inStrip.top;
    RECT model{};
    GetWindowRect(window, &model);
    EXPECT_TRUE(sameRect(model, docked));
    heldPlace().reset();
    SHAppBarMessage(ABM_REMOVE, &data);
}

// A docked window has no minimise or maximise box, and the window manager is told so; one that
// minimises or maximises it anyway (a person's double click on the title bar, a taskbar's or
// pager's request) has it back in its strip at once, and the program never sees it go: the strip
// stays reserved for the window that stands in it.
TEST_P(XWindowUnderEachManagerTest, ADockedWindowIsNeverLeftMinimisedOrMaximised)
{
    SetWindowLongW(window, GWL_STYLE,
                   static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
    Docked dock;
    ASSERT_NO_FATAL_FAILURE(dockOnTheRight(dock));
    auto& data = dock.data;
    const RECT& docked = dock.docked;
    const RECT& inStrip = dock.inStrip;
    auto backInItsStrip = [&] {
        auto state = property("_NET_WM_STATE");
        return property("WM_STATE").find("Normal") != std::string::npos && state.find("MAXIMIZED") == std::string::npos
               && sameRect(xClientOnScreen(), inStrip);
    };
    RECT frame{};
    DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
    std::string titleX = std::to_string((frame.left + frame.right) / 2);
    std::string titleY = std::to_string((frame.top + inStrip.top) / 2);
    const std::vector<std::pair<const char*, std::function<void()>>> actions{
        {"minimised", [&] { session->xdotool({"windowminimize", xWindow}); }},
        {"maximised",
         [&] { vx7::testing::addWindowState(*session, xWindow, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"); }},
        {"maximised across", [&] { vx7::testing::addWindowState(*session, xWindow, "_NET_WM_STATE_MAXIMIZED_HORZ"); }},
        {"double-clicked", [&] { session->xdotool({"mousemove", titleX, titleY, "click", "--repeat", "2", "--delay", "80", "1"}); }},
    };
    for (const auto& [name, act] : actions) {
        received().clear();
        act();
        ASSERT_TRUE(session->syncWithWindowManager()) << name;
        EXPECT_TRUE(winapi::testing::pumpUntil(backInItsStrip))
            << name << ": " << property("WM_STATE") << property("_NET_WM_STATE") << xClientOnScreen().left << ","
            << xClientOnScreen().top << " instead of " << inStrip.left << "," << inStrip.top;
        EXPECT_FALSE(IsIconic(window)) << name;
        EXPECT_FALSE(receivedAny(WM_SIZE)) << name;
        RECT model{};
        GetWindowRect(window, &model);
        EXPECT_TRUE(sameRect(model, docked)) << name;
        EXPECT_NE(property("_NET_WM_STRUT_PARTIAL").find("= 0, 300, 0, 0,"), std::string::npos) << name;
    }
    heldPlace().reset();
    SHAppBarMessage(ABM_REMOVE, &data);
}

INSTANTIATE_TEST_SUITE_P(Managers, XWindowUnderEachManagerTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::icewm,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

} // namespace
