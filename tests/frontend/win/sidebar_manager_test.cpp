/*
 * Tests SidebarManager on a simulated desktop whose primary monitor has a 1920 by 1040 work area.
 * The fixture's window procedure forwards position-changing and position-changed messages and
 * WM_USER toolbar notifications to the manager and returns its answers. This lets the manager
 * steer the window as it would the main window. Each test docks with dock, then checks the
 * window's rectangle, style, topmost and minimised state, the monitors' work areas and the
 * registered toolbars through the winapi testing helpers.
 */
#include "src/frontend/win/sidebar_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/environment.h"
#include "windows.h"

namespace vx7::frontend::win {
namespace {

using ::testing::ElementsAre;
using winapi::testing::windowState;

// 640 wide and 650 high; docking keeps the 640 as the strip's width, and undocking restores this
// rectangle.
constexpr RECT floating{300, 200, 940, 850};

// MONITOR_DEFAULTTOPRIMARY yields the primary monitor even when no monitor covers the origin.
RECT primaryWorkArea()
{
    MONITORINFO info{sizeof(MONITORINFO)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// Stands in for the main window: its procedure hands the position messages and the toolbar
// notifications to the manager and answers them itself, as the main window does.
class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winapi::testing::resetDesktop();
        WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
        windowClass.lpfnWndProc = proc;
        windowClass.lpszClassName = u"sidebar-test";
        RegisterClassExW(&windowClass);
        // The fixture pointer goes in as the creation parameter so proc can find it from
        // WM_NCCREATE on.
        window = CreateWindowExW(0, u"sidebar-test", u"Sidebar", WS_OVERLAPPEDWINDOW, floating.left, floating.top,
                                 floating.right - floating.left, floating.bottom - floating.top, nullptr, nullptr,
                                 nullptr, this);
        // Made only after the window exists, with WM_USER as the toolbar callback message; until
        // then proc passes every message to DefWindowProcW.
        sidebar.emplace(window, WM_USER);
        ShowWindow(window, SW_SHOWDEFAULT);
    }

    void TearDown() override
    {
        // The manager goes before its window so it unregisters a live window; the last test covers
        // the opposite order.
        sidebar.reset();
        DestroyWindow(window);
        winapi::testing::resetDesktop();
    }

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<SidebarTest*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self || !self->sidebar) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        switch (message) {
        case WM_WINDOWPOSCHANGING:
            return self->sidebar->onWindowPosChanging(*reinterpret_cast<WINDOWPOS*>(lParam));
        case WM_WINDOWPOSCHANGED:
            return self->sidebar->onWindowPosChanged();
        case WM_USER:
            return self->sidebar->onAppBarNotification(wParam, lParam);
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    RECT rect() const { return windowState(window)->rect; }
    // True only when both the minimise and maximise boxes are set; docking removes them and
    // undocking brings them back.
    bool hasBoxes() const
    {
        auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
        return (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == (WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    }

    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    HWND window = nullptr;
    std::optional<SidebarManager> sidebar;
};

TEST_F(SidebarTest, DockingLeftReservesAStripAsWideAsTheWindowAndFillsIt)
{
    sidebar->dock(Docking::Left);
    EXPECT_EQ(sidebar->docking(), Docking::Left);
    // The left strip starts at x 0, is as wide as the 640-pixel floating window, and covers the
    // whole 1040 work-area height.
    EXPECT_EQ(rect(), (RECT{0, 0, 640, 1040}));
    EXPECT_TRUE(windowState(window)->topmost);
    EXPECT_TRUE(windowState(window)->visible);
    EXPECT_FALSE(hasBoxes());
    // Other programs' maximised windows start at x 640.
    EXPECT_EQ(primaryWorkArea(), (RECT{640, 0, 1920, 1040}));
    EXPECT_EQ(sidebar->floatingRect(), floating);
}

// A window docks on the monitor it is on, whichever is primary and however the monitors are
// listed, at that monitor's edge on the side asked for; an edge with another monitor beyond it is
// passed for the outer edge that way. The strip comes off that monitor's work area only.
TEST_F(SidebarTest, DockingUsesTheMonitorTheWindowIsOnAtItsOuterEdge)
{
    using winapi::testing::Monitor;
    // The left monitor is 1920 by 1200 at negative x, and the right one is 1920 by 1080 with its
    // bottom 40 pixels off the work area. Each strip is 640 wide and as tall as its monitor's work
    // area: 1200 on the left, 1040 on the right.
    const Monitor left{{-1920, 0, 0, 1200}, {-1920, 0, 0, 1200}, 96, false};
    const Monitor right{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
    Monitor leftPrimary = left;
    leftPrimary.primary = true;
    Monitor rightSecond = right;
    rightSecond.primary = false;
    const RECT onLeft{-1500, 100, -860, 750};
    const RECT onRight{300, 100, 940, 750};
    const RECT leftStrip{-1920, 0, -1280, 1200};
    const RECT rightStrip{1280, 0, 1920, 1040};
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        RECT at;
        Docking side;
        RECT strip;
        RECT leftWork;
        RECT rightWork;
    };
    const Case cases[] = {
        {"on the left monitor, left", {left, right}, onLeft, Docking::Left, leftStrip, {-1280, 0, 0, 1200}, right.work},
        {"on the left monitor, right: the right one's edge", {left, right}, onLeft, Docking::Right, rightStrip,
         left.work, {0, 0, 1280, 1040}},
        {"on the right monitor, left: the left one's edge", {right, left}, onRight, Docking::Left, leftStrip,
         {-1280, 0, 0, 1200}, right.work},
        {"on the right monitor, right", {right, left}, onRight, Docking::Right, rightStrip, left.work, {0, 0, 1280, 1040}},
        {"on the right monitor, right, the left one primary", {leftPrimary, rightSecond}, onRight, Docking::Right,
         rightStrip, left.work, {0, 0, 1280, 1040}},
        {"on the left monitor, left, listed second and primary", {rightSecond, leftPrimary}, onLeft, Docking::Left,
         leftStrip, {-1280, 0, 0, 1200}, right.work},
    };
    // MONITOR_DEFAULTTONULL reads a point's own monitor: (-1, 0) lies on the left one and (0, 0)
    // on the right one.
    auto workOf = [](POINT point) {
        MONITORINFO info{sizeof(MONITORINFO)};
        GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONULL), &info);
        return info.rcWork;
    };
    for (const auto& c : cases) {
        winapi::testing::setMonitors(c.monitors);
        SetWindowPos(window, nullptr, c.at.left, c.at.top, c.at.right - c.at.left, c.at.bottom - c.at.top, SWP_NOZORDER);
        sidebar->dock(c.side);
        EXPECT_EQ(rect(), c.strip) << c.name;
        EXPECT_EQ(workOf(POINT{-1, 0}), c.leftWork) << c.name;
        EXPECT_EQ(workOf(POINT{0, 0}), c.rightWork) << c.name;
        // Each case undocks, so the next one starts floating, and the window must return to its
        // own rectangle.
        sidebar->dock(Docking::None);
        EXPECT_EQ(rect(), c.at) << c.name;
    }
}

TEST_F(SidebarTest, SwitchingSidesKeepsTheWidthAndTheRegistration)
{
    sidebar->dock(Docking::Left);
    // Shrinks the docked window to 500 wide without moving it; docking right then puts its left
    // edge at 1920 - 500 = 1420.
    SetWindowPos(window, nullptr, 0, 0, 500, 1040, SWP_NOZORDER | SWP_NOMOVE);
    sidebar->dock(Docking::Right);
    EXPECT_EQ(rect(), (RECT{1420, 0, 1920, 1040}));
    EXPECT_EQ(primaryWorkArea(), (RECT{0, 0, 1420, 1040}));
    auto bars = winapi::testing::appBars();
    // Still a single registration, now on the right edge.
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].window, window);
    EXPECT_EQ(bars[0].callbackMessage, WM_USER);
    EXPECT_EQ(bars[0].edge, ABE_RIGHT);
}

TEST_F(SidebarTest, UndockingRestoresTheFloatingRectangleTheBoxesAndTheWorkArea)
{
    sidebar->dock(Docking::Right);
    sidebar->dock(Docking::None);
    EXPECT_EQ(sidebar->docking(), Docking::None);
    EXPECT_EQ(rect(), floating);
    EXPECT_TRUE(hasBoxes());
    EXPECT_EQ(primaryWorkArea(), (RECT{0, 0, 1920, 1040}));
    EXPECT_TRUE(winapi::testing::appBars().empty());
    // The undocked window comes out at the top of the z-order.
    EXPECT_EQ(winapi::testing::zOrder().front(), window);
    // Docking the same way twice changes nothing.
    sidebar->dock(Docking::None);
    EXPECT_EQ(rect(), floating);
}

TEST_F(SidebarTest, ADockedWindowCannotBeMovedButItsInnerEdgeSetsTheWidth)
{
    sidebar->dock(Docking::Left);
    // A user move to 500, 300 is refused, and the strip stays where it was.
    winapi::testing::userMove(window, 500, 300);
    EXPECT_EQ(rect(), (RECT{0, 0, 640, 1040}));

    // A user resize to 800 wide keeps the new width, but the top and bottom stay at the work
    // area's 0 and 1040, and other windows now start at x 800.
    winapi::testing::userMoveResize(window, RECT{0, 100, 800, 900});
    EXPECT_EQ(rect(), (RECT{0, 0, 800, 1040}));
    EXPECT_EQ(primaryWorkArea(), (RECT{800, 0, 1920, 1040}));
}

TEST_F(SidebarTest, OtherToolbarsAreKeptClearOf)
{
    winapi::testing::addAppBar(ABE_TOP, 30);
    sidebar->dock(Docking::Left);
    // A 30-pixel bar on the top edge pushes the strip's top down to y 30.
    EXPECT_EQ(rect(), (RECT{0, 30, 640, 1040}));

    // A bar placed later along the same edge lies beside ours; ours stays.
    winapi::testing::addAppBar(ABE_LEFT, 50);
    EXPECT_EQ(rect(), (RECT{0, 30, 640, 1040}));
    // Other windows now start after both left bars: 640 + 50 = 690.
    EXPECT_EQ(primaryWorkArea(), (RECT{690, 30, 1920, 1040}));

    // The top bar goes: ours is told and takes the height it frees.
    auto bars = winapi::testing::appBars();
    winapi::testing::removeAppBar(bars.front().window);
    EXPECT_EQ(rect(), (RECT{0, 0, 640, 1040}));
}

TEST_F(SidebarTest, AFullScreenProgramMinimisesTheDockedWindowWithoutActivatingIt)
{
    vx7::testing::LogCapture log;
    sidebar->dock(Docking::Left);
    winapi::testing::openFullScreenProgram();
    EXPECT_TRUE(windowState(window)->minimized);
    // The window is minimised without being activated, and the work area keeps its 640-pixel
    // reservation.
    EXPECT_FALSE(windowState(window)->active);
    EXPECT_EQ(primaryWorkArea(), (RECT{640, 0, 1920, 1040}));

    winapi::testing::closeFullScreenProgram();
    EXPECT_FALSE(windowState(window)->minimized);
    EXPECT_FALSE(windowState(window)->active);
    EXPECT_EQ(rect(), (RECT{0, 0, 640, 1040}));
    // Exactly these two lines are logged, one for each full-screen change.
    EXPECT_THAT(log.lines(), ElementsAre("info: ABN_FULLSCREENAPP true", "info: ABN_FULLSCREENAPP false"));
}

TEST_F(SidebarTest, DestroyingTheManagerAfterTheWindowRemovesTheRegistration)
{
    sidebar->dock(Docking::Right);
    DestroyWindow(window);
    // The floating rectangle is still kept after the window is gone.
    RECT kept = sidebar->floatingRect();
    sidebar.reset();
    EXPECT_EQ(kept, floating);
    // Resetting the manager removes the registration even though the window was destroyed first,
    // and the full work area comes back.
    EXPECT_TRUE(winapi::testing::appBars().empty());
    EXPECT_EQ(primaryWorkArea(), (RECT{0, 0, 1920, 1040}));
}

} // namespace
} // namespace vx7::frontend::win
