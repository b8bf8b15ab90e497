/*
 * Exercises the modelled desktop: window creation and placement, activation and z-order, monitors
 * and their DPI, and the visible frame. It also covers toolbars that reserve strips of a work
 * area, window timers on a manual clock, and the way a helper program shuts down on termination
 * signals. TestWindow routes every message of its class through one procedure, which appends the
 * message to the shared journal and then lets a per-window answer replace the default handling.
 * The fixture resets the desktop before and after each test and empties the journal, so a test
 * sees only its own windows' messages, in order across windows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_dir.h"
#include "winapi/src/desktop_model.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using winapi::testing::windowState;

// One journal entry. wParam is kept for checks on activation states, DPI and timer ids; lParam is
// not recorded.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
};

// Every message of every test window, in the order the windows received them.
std::vector<Seen> journal;

// A plain window that records its messages; a test can answer one in its place.
struct TestWindow {
    using Answer = std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)>;

    // Passes this as the creation parameter so proc can find the object. The default rectangle
    // gives a 640 x 650 window at 100,100, which several tests expect back.
    explicit TestWindow(DWORD style = WS_OVERLAPPEDWINDOW, RECT rect = {100, 100, 740, 750})
    {
        registerClass();
        handle = CreateWindowExW(0, u"desktop-test", u"Test", style, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, nullptr, nullptr, nullptr, this);
    }
    ~TestWindow() { DestroyWindow(handle); }

    // Filters the shared journal, so it also returns messages of a handle whose window is gone.
    std::vector<UINT> messages(HWND of) const
    {
        std::vector<UINT> result;
        for (const auto& seen : journal) {
            if (seen.window == of) {
                result.push_back(seen.message);
            }
        }
        return result;
    }
    std::vector<UINT> messages() const { return messages(handle); }

    static void registerClass()
    {
        WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW)};
        windowClass.lpfnWndProc = proc;
        windowClass.lpszClassName = u"desktop-test";
        // Registered by an earlier test already: fine.
        RegisterClassExW(&windowClass);
    }

    // Messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO of creation, find
    // no object and go straight to DefWindowProcW, though they are still journaled.
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        journal.push_back(Seen{window, message, wParam});
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) {
            // The suggested rectangle is kept whether or not an answer is registered for
            // WM_DPICHANGED.
            if (message == WM_DPICHANGED) {
                self->suggested = *reinterpret_cast<RECT*>(lParam);
            }
            if (auto found = self->answers.find(message); found != self->answers.end()) {
                // An answer that returns nullopt falls through to DefWindowProcW, so a test can
                // edit the parameters and still get the default handling. Any value is returned in
                // place of the default handling.
                if (auto answer = found->second(message, wParam, lParam)) {
                    return *answer;
                }
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND handle = nullptr;
    std::map<UINT, Answer> answers;
    // The last rectangle that WM_DPICHANGED carried; it stays all zero until one arrives.
    RECT suggested{};
};

RECT rectOf(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT workAreaOf(HMONITOR monitor)
{
    MONITORINFO info{sizeof(MONITORINFO)};
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

// In the layouts here the primary monitor starts at 0,0, and MONITOR_DEFAULTTOPRIMARY falls back
// to the primary anyway.
RECT primaryWorkArea()
{
    return workAreaOf(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

class DesktopTest : public ::testing::Test {
protected:
    // The reset drops windows, monitors and toolbars left by an earlier test before the journal is
    // emptied.
    void SetUp() override
    {
        winapi::testing::resetDesktop();
        journal.clear();
    }
    void TearDown() override { winapi::testing::resetDesktop(); }

    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
};

TEST_F(DesktopTest, StructuresHaveTheSizesOf64BitWindows)
{
    // These are the structure sizes and style bits of 64-bit Windows, which programs built for it
    // rely on.
    EXPECT_EQ(sizeof(APPBARDATA), 48u);
    EXPECT_EQ(sizeof(MONITORINFO), 40u);
    EXPECT_EQ(sizeof(WINDOWPOS), 40u);
    EXPECT_EQ(WS_OVERLAPPEDWINDOW, 0x00CF0000u);
}

TEST_F(DesktopTest, CreationAsksForTheTrackingSizesFirstAndDefaultPlacesOnThePrimaryMonitor)
{
    winapi::testing::setDefaultWindowPosition(POINT{30, 40});
    TestWindow::registerClass();
    // CW_USEDEFAULT with a zero size places the window at the default position set above and
    // leaves it empty, giving 30,40 to 30,40.
    HWND window = CreateWindowExW(0, u"desktop-test", u"Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0,
                                  0, nullptr, nullptr, nullptr, nullptr);
    std::vector<UINT> creation;
    for (const auto& seen : journal) {
        creation.push_back(seen.message);
    }
    EXPECT_THAT(creation, ElementsAre(WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE));
    EXPECT_EQ(rectOf(window), (RECT{30, 40, 30, 40}));
    EXPECT_EQ(GetDpiForWindow(window), 96u);
    EXPECT_FALSE(IsWindowVisible(window));
    DestroyWindow(window);
}

TEST_F(DesktopTest, SetWindowPosUsesTheChangedPlaceWithoutClampingAndReportsItBeforeReturning)
{
    struct Case {
        const char* name;
        UINT flags;
        bool defaultHandling;
        RECT expected;
    };
    // The window asks for a minimum tracking size of 485 x 310; its WM_WINDOWPOSCHANGING moves x.
    const Case cases[] = {
        {"edited place", 0, false, {150, 60, 250, 90}},
        {"no move keeps the corner", SWP_NOMOVE, false, {100, 100, 200, 130}},
        {"no size keeps the size", SWP_NOSIZE, false, {150, 60, 790, 710}},
        {"default handling clamps", 0, true, {150, 60, 635, 370}},
    };
    // Each case requests 50,60 with size 100 x 30, and the answer to WM_WINDOWPOSCHANGING adds 100
    // to x. The edited place is 150,60 to 250,90. SWP_NOMOVE keeps the corner 100,100 despite the
    // edit, giving 100,100 to 200,130. SWP_NOSIZE keeps 640 x 650, giving 150,60 to 790,710. Only
    // default handling grows the size to the minimum of 485 x 310, giving 150,60 to 635,370.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestWindow window;
        window.answers[WM_GETMINMAXINFO] = [](UINT, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{485, 310};
            return 0;
        };
        bool defaultHandling = test.defaultHandling;
        // defaultHandling is copied in, so each iteration's answer reads its own case.
        window.answers[WM_WINDOWPOSCHANGING] = [&, defaultHandling](UINT, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            reinterpret_cast<WINDOWPOS*>(lParam)->x += 100;
            if (defaultHandling) {
                return std::nullopt;
            }
            return 0;
        };
        // Dropping the creation messages makes messages.front() the first message of SetWindowPos
        // itself.
        journal.clear();
        ASSERT_TRUE(SetWindowPos(window.handle, nullptr, 50, 60, 100, 30, test.flags | SWP_NOZORDER | SWP_NOACTIVATE));
        EXPECT_EQ(rectOf(window.handle), test.expected);
        auto messages = window.messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.front(), WM_WINDOWPOSCHANGING);
        // The checks follow the call without pumping, so WM_WINDOWPOSCHANGED must arrive before
        // SetWindowPos returns.
        EXPECT_NE(std::ranges::find(messages, WM_WINDOWPOSCHANGED), messages.end());
    }
}

TEST_F(DesktopTest, WindowPosChangedBecomesMoveAndSizeAndNoSendChangingSkipsTheQuestion)
{
    TestWindow window;
    // With SWP_NOSENDCHANGING no WM_WINDOWPOSCHANGING appears. The default handling of
    // WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE.
    SetWindowPos(window.handle, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    EXPECT_THAT(window.messages(), ElementsAre(WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                               WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE));
    // The client area leaves out the sizing border and the caption.
    RECT client{};
    GetClientRect(window.handle, &client);
    // The outer size of 300 x 200 loses 16 in width and 39 in height, which leaves 284 x 161.
    EXPECT_EQ(client, (RECT{0, 0, 284, 161}));
}

TEST_F(DesktopTest, ActivationDeactivatesTheOldWindowFirstAndMinimisingParksTheWindow)
{
    TestWindow first;
    TestWindow second;
    // SW_SHOWDEFAULT activates the first window, while SW_SHOWNOACTIVATE shows the second without
    // taking the foreground.
    ShowWindow(first.handle, SW_SHOWDEFAULT);
    ShowWindow(second.handle, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetForegroundWindow(), first.handle);

    journal.clear();
    ASSERT_TRUE(SetForegroundWindow(second.handle));
    // Keeps only the WM_ACTIVATE entries, with the state taken from the low word of wParam, to
    // show that the old window is deactivated before the new one is activated.
    std::vector<std::pair<HWND, WPARAM>> activations;
    for (const auto& seen : journal) {
        if (seen.message == WM_ACTIVATE) {
            activations.emplace_back(seen.window, LOWORD(seen.wParam));
        }
    }
    EXPECT_THAT(activations, ElementsAre(std::pair{first.handle, WPARAM{WA_INACTIVE}},
                                         std::pair{second.handle, WPARAM{WA_ACTIVE}}));
    // Activation also raises the window to the front of the z-order.
    EXPECT_EQ(winapi::testing::zOrder().front(), second.handle);

    // Minimised without activation, back again without activation.
    ShowWindow(second.handle, SW_SHOWMINNOACTIVE);
    // A minimised window is parked at -32000. Showing it again with SW_SHOWNOACTIVATE restores its
    // earlier rectangle.
    EXPECT_EQ(rectOf(second.handle).left, -32000);
    EXPECT_TRUE(windowState(second.handle)->minimized);
    EXPECT_NE(GetForegroundWindow(), second.handle);
    ShowWindow(second.handle, SW_SHOWNOACTIVATE);
    EXPECT_EQ(rectOf(second.handle), (RECT{100, 100, 740, 750}));
    EXPECT_NE(GetForegroundWindow(), second.handle);

    // Another program taken to the front deactivates ours.
    winapi::testing::OtherProgramWindow other;
    // userActivate makes first the foreground window, so other.activate has one of our windows to
    // deactivate, and its WM_ACTIVATE is the only message the journal then holds.
    winapi::testing::userActivate(first.handle);
    journal.clear();
    other.activate();
    EXPECT_EQ(GetForegroundWindow(), other.handle());
    EXPECT_THAT(first.messages(), ElementsAre(WM_ACTIVATE));
}

TEST_F(DesktopTest, TopmostWindowsStayInFrontUntilMadeNotTopmost)
{
    TestWindow topmost;
    TestWindow plain;
    ShowWindow(topmost.handle, SW_SHOW);
    // With SWP_NOMOVE | SWP_NOSIZE only the topmost band changes. Showing plain afterwards makes
    // it the foreground window, but it stays behind the topmost one.
    SetWindowPos(topmost.handle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(plain.handle, SW_SHOW);
    EXPECT_EQ(GetForegroundWindow(), plain.handle);
    EXPECT_EQ(winapi::testing::zOrder().front(), topmost.handle);
    EXPECT_TRUE(windowState(topmost.handle)->topmost);

    // Once it is out of the topmost band, the window no longer stays ahead, and activating plain
    // brings plain to the front.
    SetWindowPos(topmost.handle, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(windowState(topmost.handle)->topmost);
    winapi::testing::userActivate(plain.handle);
    EXPECT_EQ(winapi::testing::zOrder().front(), plain.handle);
}

TEST_F(DesktopTest, MovingToAMonitorWithAnotherDpiSendsTheSuggestedRectangle)
{
    TestWindow window;
    journal.clear();
    // Each entry gives the monitor rectangle, its work area, its DPI and whether it is primary.
    // Replacing the set sends WM_DISPLAYCHANGE to the window.
    winapi::testing::setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                                  {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144, false}});
    EXPECT_THAT(window.messages(), ElementsAre(WM_DISPLAYCHANGE));

    // The move puts the window on the 144 DPI monitor. The suggested rectangle keeps the corner
    // and scales 640 x 650 by 144 / 96 = 1.5 to 960 x 975, giving 2000,100 to 2960,1075. wParam
    // carries the new DPI in both its high and its low word.
    SetWindowPos(window.handle, nullptr, 2000, 100, 640, 650, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(GetDpiForWindow(window.handle), 144u);
    auto messages = window.messages();
    ASSERT_EQ(messages.back(), WM_DPICHANGED);
    EXPECT_EQ(journal.back().wParam, (WPARAM{144} << 16) | 144);
    EXPECT_EQ(window.suggested, (RECT{2000, 100, 2960, 1075}));

    // Most of the window on the first monitor again.
    SetWindowPos(window.handle, nullptr, 1500, 100, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    EXPECT_EQ(GetDpiForWindow(window.handle), 96u);
}

TEST_F(DesktopTest, MonitorsAreFoundByRectangleAndPointWithTheirWorkAreas)
{
    winapi::testing::setMonitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 120, false},
                                  {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}});
    std::vector<RECT> seen;
    // Monitors are reported in the order they were set, with their full rectangles.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT rect, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_THAT(seen, ElementsAre(RECT{-1280, 0, 0, 1024}, RECT{0, 0, 1920, 1080}));

    // mostlyLeft overlaps the left monitor by 900 x 490 and the primary by 100 x 490, so the
    // larger overlap picks the left monitor.
    RECT mostlyLeft{-900, 10, 100, 500};
    RECT nowhere{5000, 5000, 5100, 5100};
    HMONITOR left = MonitorFromRect(&mostlyLeft, MONITOR_DEFAULTTONULL);
    HMONITOR primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    EXPECT_NE(left, primary);
    // With MONITOR_DEFAULTTONULL a rectangle on no monitor gives null. With
    // MONITOR_DEFAULTTONEAREST it gives the closest monitor: the primary for 5000,5000 and the
    // left monitor for x = -5000.
    EXPECT_EQ(MonitorFromRect(&nowhere, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&nowhere, MONITOR_DEFAULTTONEAREST), primary);
    EXPECT_EQ(MonitorFromPoint(POINT{-5000, 0}, MONITOR_DEFAULTTONEAREST), left);

    MONITORINFO info{sizeof(MONITORINFO)};
    ASSERT_TRUE(GetMonitorInfoW(primary, &info));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
    RECT desktop{};
    // The desktop window spans the primary monitor's full rectangle. It is neither the union of
    // both monitors nor the work area.
    GetWindowRect(GetDesktopWindow(), &desktop);
    EXPECT_EQ(desktop, (RECT{0, 0, 1920, 1080}));

    // A handle of an earlier monitor set is refused.
    winapi::testing::resetDesktop();
    EXPECT_FALSE(GetMonitorInfoW(left, &info));
}

TEST_F(DesktopTest, TheVisibleFrameLeavesOutTheInvisibleSizingBorderWhileTheStyleHasOne)
{
    TestWindow window;
    RECT frame{};
    ASSERT_EQ(DwmGetWindowAttribute(window.handle, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), S_OK);
    // At 96 DPI the sizing border lies outside the visible frame: 7 on the left, right and bottom
    // and none at the top.
    EXPECT_EQ(frame, (RECT{107, 100, 733, 743}));

    auto style = static_cast<DWORD>(GetWindowLongW(window.handle, GWL_STYLE));
    // Without a caption, system menu and sizing border, the frame equals the window rectangle and
    // the client area is the whole 640 x 650.
    SetWindowLongW(window.handle, GWL_STYLE, static_cast<LONG>(style & ~(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)));
    DwmGetWindowAttribute(window.handle, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
    EXPECT_EQ(frame, (RECT{100, 100, 740, 750}));
    RECT client{};
    GetClientRect(window.handle, &client);
    EXPECT_EQ(client, (RECT{0, 0, 640, 650}));

    // At 144 DPI the invisible border grows from 7 to 10. It is checked as offsets from the outer
    // rectangle.
    winapi::testing::setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144, true}});
    SetWindowLongW(window.handle, GWL_STYLE, static_cast<LONG>(style));
    DwmGetWindowAttribute(window.handle, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame);
    RECT outer = rectOf(window.handle);
    EXPECT_EQ(frame.left - outer.left, 10);
    EXPECT_EQ(outer.bottom - frame.bottom, 10);
    // A buffer smaller than a RECT is refused with E_INVALIDARG.
    EXPECT_EQ(DwmGetWindowAttribute(window.handle, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, 4), E_INVALIDARG);
}

TEST_F(DesktopTest, ToolbarsReserveStripsOfThePrimaryWorkAreaAndHearOfEachOther)
{
    TestWindow window;
    std::vector<WPARAM> notifications;
    window.answers[WM_USER] = [&](UINT, WPARAM code, LPARAM) -> std::optional<LRESULT> {
        notifications.push_back(code);
        return 0;
    };
    // WM_USER is the callback message for toolbar notifications, and the answer records their
    // codes from wParam.
    APPBARDATA data{sizeof(APPBARDATA), window.handle, WM_USER};
    ASSERT_TRUE(SHAppBarMessage(ABM_NEW, &data));
    // A second ABM_NEW for the same window is refused.
    EXPECT_FALSE(SHAppBarMessage(ABM_NEW, &data));

    HWND otherBar = winapi::testing::addAppBar(ABE_LEFT, 50);
    data.uEdge = ABE_LEFT;
    GetWindowRect(GetDesktopWindow(), &data.rc);
    // ABM_QUERYPOS narrows the whole desktop, proposed here. The caller then sets the width and
    // ABM_SETPOS takes the strip, so 50 + 640 = 690 becomes the left edge of the work area.
    ASSERT_TRUE(SHAppBarMessage(ABM_QUERYPOS, &data));
    // Past the other bar, above the taskbar.
    EXPECT_EQ(data.rc, (RECT{50, 0, 1920, 1040}));
    data.rc.right = data.rc.left + 640;
    SHAppBarMessage(ABM_SETPOS, &data);
    EXPECT_EQ(primaryWorkArea(), (RECT{690, 0, 1920, 1040}));

    // The other bar goes: ours is told and takes the edge.
    notifications.clear();
    winapi::testing::removeAppBar(otherBar);
    // Exactly one ABN_POSCHANGED arrives, before removeAppBar returns.
    EXPECT_THAT(notifications, ElementsAre(ABN_POSCHANGED));
    GetWindowRect(GetDesktopWindow(), &data.rc);
    SHAppBarMessage(ABM_QUERYPOS, &data);
    data.rc.right = data.rc.left + 640;
    SHAppBarMessage(ABM_SETPOS, &data);
    // A new query from the whole desktop now starts at 0, so the strip runs from 0 to 640.
    EXPECT_EQ(primaryWorkArea(), (RECT{640, 0, 1920, 1040}));

    // Removal works by handle, also once the window is gone.
    HWND gone = window.handle;
    DestroyWindow(gone);
    APPBARDATA removal{sizeof(APPBARDATA), gone};
    EXPECT_TRUE(SHAppBarMessage(ABM_REMOVE, &removal));
    // Once the last toolbar is removed, the width returns in full, while the bottom stays at 1040.
    EXPECT_EQ(primaryWorkArea(), (RECT{0, 0, 1920, 1040}));
    EXPECT_TRUE(winapi::testing::appBars().empty());
}

// A toolbar asks for a strip wider than the screen (its window made wider than the screen): the
// strip stays on its monitor and takes at most half of what is free there, so the work area keeps
// the rest, never empty or turned over.
TEST_F(DesktopTest, AToolbarsStripTakesAtMostHalfItsMonitorAndTheWorkAreaKeepsTheRest)
{
    const std::vector<winapi::testing::Monitor> oneMonitor{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}};
    const std::vector<winapi::testing::Monitor> anotherOnTheLeft{{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 96, false},
                                                                 {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}};
    struct Case {
        const char* name;
        const std::vector<winapi::testing::Monitor>& monitors;
        UINT edge;
        RECT strip;
        RECT work;
        int otherBarOnTheLeft = 0;
    };
    // Each case asks for a strip 1936 wide. On one monitor the free width is 1920, and half of it
    // is 960, so the strip is 960 to 1920 on the right or 0 to 960 on the left. Beside a 50 pixel
    // bar the free width is 1870 and half is 935, so the strip runs from 50 to 985. A right strip
    // that reaches -16, onto the left monitor, is still cut to the primary.
    const Case cases[] = {
        {"right", oneMonitor, ABE_RIGHT, {960, 0, 1920, 1040}, {0, 0, 960, 1040}},
        {"left", oneMonitor, ABE_LEFT, {0, 0, 960, 1040}, {960, 0, 1920, 1040}},
        {"right, wider than its monitor", anotherOnTheLeft, ABE_RIGHT, {960, 0, 1920, 1040}, {0, 0, 960, 1040}},
        {"left, beside another bar", oneMonitor, ABE_LEFT, {50, 0, 985, 1040}, {985, 0, 1920, 1040}, 50},
    };
    for (const auto& c : cases) {
        winapi::testing::setMonitors(c.monitors);
        HWND otherBar = c.otherBarOnTheLeft ? winapi::testing::addAppBar(ABE_LEFT, c.otherBarOnTheLeft) : nullptr;
        TestWindow window;
        APPBARDATA data{sizeof(APPBARDATA), window.handle, WM_USER};
        ASSERT_TRUE(SHAppBarMessage(ABM_NEW, &data));
        data.uEdge = c.edge;
        GetWindowRect(GetDesktopWindow(), &data.rc);
        SHAppBarMessage(ABM_QUERYPOS, &data);
        // A right strip grows leftward from the queried right edge, and a left strip grows
        // rightward from the queried left edge.
        if (c.edge == ABE_RIGHT) {
            data.rc.left = data.rc.right - 1936;
        } else {
            data.rc.right = data.rc.left + 1936;
        }
        SHAppBarMessage(ABM_SETPOS, &data);
        EXPECT_EQ(data.rc, c.strip) << c.name;
        EXPECT_EQ(primaryWorkArea(), c.work) << c.name;
        // Each case removes its bars, so the next one starts from a full work area.
        SHAppBarMessage(ABM_REMOVE, &data);
        if (otherBar) {
            winapi::testing::removeAppBar(otherBar);
        }
    }
}

// A toolbar on another monitor than the primary one takes its strip from that monitor's work area,
// past the bars on it only; the primary monitor's bars and work area stay apart from it.
TEST_F(DesktopTest, AToolbarOnAnotherMonitorTakesItsStripFromThatMonitor)
{
    winapi::testing::setMonitors({{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 96, false},
                                  {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true}});
    HWND otherBar = winapi::testing::addAppBar(ABE_LEFT, 50);
    TestWindow window;
    APPBARDATA data{sizeof(APPBARDATA), window.handle, WM_USER};
    ASSERT_TRUE(SHAppBarMessage(ABM_NEW, &data));
    data.uEdge = ABE_LEFT;
    // The proposed rectangle is the left monitor, so the query works from that monitor's work
    // area, which the primary's 50 pixel bar does not touch.
    data.rc = RECT{-1280, 0, 0, 1024};
    SHAppBarMessage(ABM_QUERYPOS, &data);
    EXPECT_EQ(data.rc, (RECT{-1280, 0, 0, 1024}));
    data.rc.right = data.rc.left + 300;
    SHAppBarMessage(ABM_SETPOS, &data);
    // A strip 300 wide from -1280 ends at -980. That monitor's work area shrinks to -980 through
    // 0, while the primary loses only the other bar's 50 pixels.
    EXPECT_EQ(data.rc, (RECT{-1280, 0, -980, 1024}));
    EXPECT_EQ(workAreaOf(MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONULL)), (RECT{-980, 0, 0, 1024}));
    EXPECT_EQ(primaryWorkArea(), (RECT{50, 0, 1920, 1040}));
    SHAppBarMessage(ABM_REMOVE, &data);
    EXPECT_EQ(workAreaOf(MonitorFromPoint(POINT{-1, 0}, MONITOR_DEFAULTTONULL)), (RECT{-1280, 0, 0, 1024}));
    winapi::testing::removeAppBar(otherBar);
}

TEST_F(DesktopTest, ADestroyedWindowIsDeactivatedFirstAndItsHandleFailsWith1400)
{
    TestWindow window;
    ShowWindow(window.handle, SW_SHOW);
    // Static so the captureless hook lambda can refer to it. Each run clears it while the hook
    // stays.
    static std::vector<HWND> hooked;
    // The static initializer runs once per process, so the hook is added only once however often
    // the test runs. The comma expression turns the call into a bool to assert on.
    static bool added = (winapi::detail::addWindowDestroyHook([](HWND destroyed) { hooked.push_back(destroyed); }), true);
    ASSERT_TRUE(added);
    hooked.clear();
    journal.clear();
    // userClose goes through WM_SYSCOMMAND and WM_CLOSE. The default handling destroys the window,
    // which is deactivated before WM_DESTROY.
    winapi::testing::userClose(window.handle);
    EXPECT_THAT(window.messages(), ElementsAre(WM_SYSCOMMAND, WM_CLOSE, WM_ACTIVATE, WM_DESTROY, WM_NCDESTROY));
    // Index 2 is the WM_ACTIVATE entry, since the journal was emptied and only this window
    // received messages after that.
    EXPECT_EQ(LOWORD(journal[2].wParam), WA_INACTIVE);
    EXPECT_THAT(hooked, ElementsAre(window.handle));
    // No window takes the foreground when the destroyed one gives it up.
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    RECT rect{};
    RECT frame{};
    // Results are turned into bool so that one loop can check that every call on the dead handle
    // fails and sets ERROR_INVALID_WINDOW_HANDLE.
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"SetWindowPos", [&] { return SetWindowPos(window.handle, nullptr, 0, 0, 1, 1, 0) != 0; }},
        {"ShowWindow", [&] { return ShowWindow(window.handle, SW_SHOW) != 0; }},
        {"GetWindowRect", [&] { return GetWindowRect(window.handle, &rect) != 0; }},
        {"GetClientRect", [&] { return GetClientRect(window.handle, &rect) != 0; }},
        {"GetWindowLongW", [&] { return GetWindowLongW(window.handle, GWL_STYLE) != 0; }},
        {"SetWindowLongW", [&] { return SetWindowLongW(window.handle, GWL_STYLE, 0) != 0; }},
        {"SetForegroundWindow", [&] { return SetForegroundWindow(window.handle) != 0; }},
        {"GetDpiForWindow", [&] { return GetDpiForWindow(window.handle) != 0; }},
        {"SetTimer", [&] { return SetTimer(window.handle, 1, 15, nullptr) != 0; }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_FALSE(call());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    }
    // DwmGetWindowAttribute reports the dead handle through its HRESULT, E_HANDLE.
    EXPECT_EQ(DwmGetWindowAttribute(window.handle, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame), E_HANDLE);
}

TEST_F(DesktopTest, WindowTimersFollowTheManualClockOneMessagePerTimer)
{
    // Timers fire only when the clock is advanced, so the counts do not depend on real time.
    winapi::testing::ScopedManualWindowClock clock;
    TestWindow window;
    // Pumps, counts WM_TIMER with id 1 for this window and empties the journal, so each count
    // covers only the time since the previous call.
    auto ticks = [&] {
        winapi::testing::pumpPending();
        auto count = std::ranges::count_if(journal, [&](const Seen& seen) {
            return seen.window == window.handle && seen.message == WM_TIMER && seen.wParam == 1;
        });
        journal.clear();
        return count;
    };
    ASSERT_EQ(SetTimer(window.handle, 1, 15, nullptr), 1u);
    // 14 ms is one short of the 15 ms period, and the next millisecond makes the timer due.
    clock.advance(std::chrono::milliseconds(14));
    EXPECT_EQ(ticks(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ticks(), 1);
    // Coalesced, however far the clock moved.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(ticks(), 1);
    // The same id again starts the period anew.
    clock.advance(std::chrono::milliseconds(10));
    // Setting the timer again restarts it, so the following 10 ms stay short of a new period
    // although 20 ms passed since the last count.
    SetTimer(window.handle, 1, 15, nullptr);
    clock.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(ticks(), 0);
    KillTimer(window.handle, 1);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks(), 0);
    // Timers die with their window.
    SetTimer(window.handle, 1, 15, nullptr);
    DestroyWindow(window.handle);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks(), 0);
}

// Waits until the child's main thread sleeps in its message loop's poll. A signal sent earlier is
// handled as well, except under ThreadSanitizer, whose runtime can hold a signal that comes just as
// a thread enters a blocking call until the call returns, which an idle loop's never does.
bool waitUntilTheLoopSleeps(pid_t child)
{
    return vx7::testing::pollUntil([&] {
        // The first field of /proc/<pid>/syscall is the number of the system call that the thread
        // is blocked in. While the thread runs, the field is a word, so the extraction fails and
        // polling goes on; the wait gives up after 10 seconds.
        std::ifstream file("/proc/" + std::to_string(child) + "/syscall");
        long number = -1;
        return file >> number && (number == SYS_poll || number == SYS_ppoll);
    }, std::chrono::seconds(10));
}

TEST_F(DesktopTest, TerminationSignalClosesTheShownWindowsAndTheProgramEndsCleanly)
{
    // Each case starts the helper with one window and signals it once its loop sleeps. The helper
    // must then print close and quit, and exit with status 0.
    const struct {
        std::vector<std::string> arguments;
        int signal;
    } cases[] = {
        {{"window-until-closed"}, SIGINT},
        {{"window-until-closed"}, SIGTERM},
        // Ctrl+C ignored by the parent stays ignored; a termination request is still taken.
        {{"window-until-closed", "sigint-ignored"}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + std::to_string(c.signal));
        vx7::testing::ChildProcess child(WINAPI_HELPER, c.arguments, winapi::testing::winapiEnvironment());
        ASSERT_TRUE(child.waitForLine("ready"));
        // The signal is sent only after the loop sleeps, which avoids the held signal described
        // above.
        ASSERT_TRUE(waitUntilTheLoopSleeps(child.pid()));
        child.kill(c.signal);
        EXPECT_TRUE(child.waitForLine("close"));
        EXPECT_TRUE(child.waitForLine("quit"));
        auto status = child.wait();
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

TEST_F(DesktopTest, ASecondTerminationSignalEndsAProgramWhoseWindowStaysOpen)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // keeps-open leaves the window open, so the first signal only produces close. The second
        // signal, sent once the loop sleeps again, ends the child by that same signal.
        vx7::testing::ChildProcess child(WINAPI_HELPER, {"window-until-closed", "keeps-open"},
                                         winapi::testing::winapiEnvironment());
        ASSERT_TRUE(child.waitForLine("ready"));
        ASSERT_TRUE(waitUntilTheLoopSleeps(child.pid()));
        child.kill(signal);
        ASSERT_TRUE(child.waitForLine("close"));
        ASSERT_TRUE(waitUntilTheLoopSleeps(child.pid()));
        child.kill(signal);
        auto status = child.wait();
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFSIGNALED(*status));
        EXPECT_EQ(WTERMSIG(*status), signal);
    }
}

} // namespace
