// Windows docked as desktop toolbars on the real desktop: the strips they reserve, and what the
// window managers do to them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x_actions.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "x_window_fixture.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using winapi::testing::heldPlace;
using winapi::testing::received;
using winapi::testing::receivedAny;
using winapi::testing::sameRect;
using winapi::testing::sidebar;
using winapi::testing::XWindowTest;

// A desktop toolbar 300 pixels wide placed at the right edge of the area; its data, for removal.
APPBARDATA placeToolbarOnTheRight(HWND window, const RECT& area)
{
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uCallbackMessage = WM_APP + 1;
    EXPECT_TRUE(SHAppBarMessage(ABM_NEW, &data));
    data.rc = area;
    data.uEdge = ABE_RIGHT;
    SHAppBarMessage(ABM_QUERYPOS, &data);
    data.rc.left = data.rc.right - 300;
    SHAppBarMessage(ABM_SETPOS, &data);
    SetWindowPos(window, HWND_TOPMOST, data.rc.left, data.rc.top, 300, data.rc.bottom - data.rc.top,
                 SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    return data;
}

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

// Under each window manager of the tests: what differs between them.
class XWindowUnderEachManagerTest : public XWindowTest,
                                    public ::testing::WithParamInterface<vx7::testing::XSession::WindowManager> {
protected:
    void SetUp() override { setUpUnder(GetParam()); }

    struct Docked {
        RECT screen{};
        APPBARDATA data{};
        RECT docked{};  // the model's place
        RECT inStrip{}; // the client area on the screen
    };
    // Docks the window at the screen's right edge and waits until it stands in its strip.
    void dockOnTheRight(Docked& dock)
    {
        GetWindowRect(GetDesktopWindow(), &dock.screen);
        dock.data = placeToolbarOnTheRight(window, dock.screen);
        GetWindowRect(window, &dock.docked);
        heldPlace() = dock.docked;
        ASSERT_TRUE(pumpUntilProperty("_NET_WM_STRUT_PARTIAL", "= 0, 300, 0, 0,"));
        ASSERT_TRUE(winapi::testing::pumpUntil([&] {
            dock.inStrip = xClientOnScreen();
            return dock.inStrip.right > dock.screen.right - 20 && dock.inStrip.right <= dock.screen.right;
        })) << xClientOnScreen().left;
    }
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

// A property of 32-bit numbers of an X window, as the session's connection reads it; empty
// without one.
std::vector<long> numbers(Display* display, ::Window window, const char* name, long count)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) {
        XFree(data);
    }
    return values;
}

// Made full screen by the window manager (a taskbar's menu, a desktop's key, another program's
// request, all the same message) and back again, a docked window is back in its strip at once
// each time and stays on top; meanwhile its strip never grows, and the work area that the window
// manager gives other programs stays within the screen.
TEST_P(XWindowUnderEachManagerTest, ADockedWindowIsNeverLeftFullScreen)
{
    SetWindowLongW(window, GWL_STYLE,
                   static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
    Docked dock;
    ASSERT_NO_FATAL_FAILURE(dockOnTheRight(dock));
    heldPlace().reset();
    sidebar().docked = true;
    Display* display = session->connection();
    ::Window root = DefaultRootWindow(display);
    ::Window ours = std::stoul(xWindow);
    const long screenWidth = DisplayWidth(display, DefaultScreen(display));
    const long screenHeight = DisplayHeight(display, DefaultScreen(display));
    const std::vector<long> strip{0, 300, 0, 0};
    std::vector<std::string> faults;
    // Whether the window stands in its strip, on top, with its strip and a sane work area; what
    // was wrong on the way is kept.
    auto settled = [&](const char* step) {
        auto strut = numbers(display, ours, "_NET_WM_STRUT_PARTIAL", 12);
        auto work = numbers(display, root, "_NET_WORKAREA", 4);
        bool strutFits = strut.size() == 12 && strut[0] + strut[1] <= screenWidth && strut[2] + strut[3] <= screenHeight;
        bool workFits = work.size() == 4 && work[0] >= 0 && work[1] >= 0 && work[2] > 0 && work[3] > 0
                        && work[0] + work[2] <= screenWidth && work[1] + work[3] <= screenHeight;
        if (!strutFits && faults.size() < 10) {
            faults.push_back(std::string(step) + ": strut " + property("_NET_WM_STRUT_PARTIAL"));
        }
        if (!workFits && faults.size() < 10) {
            faults.push_back(std::string(step) + ": " + session->xprop({"-root", "_NET_WORKAREA"}).value_or(""));
        }
        auto state = property("_NET_WM_STATE");
        return strutFits && workFits && std::vector<long>(strut.begin(), strut.begin() + 4) == strip
               && state.find("FULLSCREEN") == std::string::npos && state.find("_NET_WM_STATE_ABOVE") != std::string::npos
               && sameRect(xClientOnScreen(), dock.inStrip);
    };
    ASSERT_TRUE(winapi::testing::pumpUntil([&] { return settled("docked"); }))
        << property("_NET_WM_STATE") << session->xprop({"-root", "_NET_WORKAREA"}).value_or("");
    for (bool add : {true, false}) {
        const char* step = add ? "made full screen" : "full screen taken back";
        if (add) {
            vx7::testing::addWindowState(*session, xWindow, "_NET_WM_STATE_FULLSCREEN");
        } else {
            vx7::testing::removeWindowState(*session, xWindow, "_NET_WM_STATE_FULLSCREEN");
        }
        ASSERT_TRUE(session->syncWithWindowManager()) << step;
        EXPECT_TRUE(winapi::testing::pumpUntil([&] { return settled(step); }))
            << step << ": " << property("_NET_WM_STATE") << property("_NET_WM_STRUT_PARTIAL") << xClientOnScreen().left
            << "," << xClientOnScreen().top << " " << xClientOnScreen().right - xClientOnScreen().left << " wide instead of "
            << dock.inStrip.left << "," << dock.inStrip.top;
        RECT model{};
        GetWindowRect(window, &model);
        EXPECT_TRUE(sameRect(model, dock.docked)) << step << ": " << model.left << " to " << model.right;
    }
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    sidebar() = {};
    SHAppBarMessage(ABM_REMOVE, &dock.data);
}

INSTANTIATE_TEST_SUITE_P(Managers, XWindowUnderEachManagerTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::icewm,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

} // namespace
