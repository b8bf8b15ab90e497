#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/x_actions.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "windows.h"
#include "x_desktop_fixture.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

constexpr uint32_t windowIconPixels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
constexpr winapi::resources::IconImage windowIconImages[] = {{2, windowIconPixels}};
constexpr winapi::resources::IconGroup icon{91, 0x0409, windowIconImages};
[[maybe_unused]] const bool windowIconAdded = winapi::resources::addIcon(icon);

constexpr int minimumWidth = 300;
constexpr int minimumHeight = 200;

std::vector<UINT>& received()
{
    static std::vector<UINT> messages;
    return messages;
}

// Where the window procedure holds the window, as a docked window holds itself; none: anywhere.
std::optional<RECT>& heldPlace()
{
    static std::optional<RECT> place;
    return place;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received().push_back(message);
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{minimumWidth, minimumHeight};
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_WINDOWPOSCHANGING:
        if (const auto& place = heldPlace()) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            pos->x = place->left;
            pos->y = place->top;
            pos->cx = place->right - place->left;
            pos->cy = place->bottom - place->top;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool exists(HWND window)
{
    RECT rect{};
    return GetWindowRect(window, &rect) != FALSE;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool receivedAny(UINT message)
{
    return std::ranges::count(received(), message) > 0;
}

// A shown top-level window of this process on the session's display, and its X window.
class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override { setUpUnder(std::nullopt); }

    void setUpUnder(std::optional<vx7::testing::XSession::WindowManager> manager)
    {
        REQUIRE_X_SESSION(manager);
        session = winapi::testing::xSession();
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = windowProc;
            windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(91));
            windowClass.lpszClassName = u"XWindowTestClass";
            ASSERT_NE(RegisterClassExW(&windowClass), 0);
            registered = true;
        }
        received().clear();
        heldPlace().reset();
        window = CreateWindowExW(0, u"XWindowTestClass", u"Vindue – ørn", WS_OVERLAPPEDWINDOW, 100, 120, 640, 480,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return !findXWindow().empty(); }));
        xWindow = findXWindow();
    }

    void TearDown() override
    {
        if (window && exists(window)) {
            DestroyWindow(window);
        }
    }

    // The X window of our class that the window manager shows, by xdotool.
    std::string findXWindow() const
    {
        auto found = session->xdotool({"search", "--onlyvisible", "--class", "XWindowTestClass"});
        if (!found || found->empty()) {
            return {};
        }
        return found->substr(0, found->find('\n'));
    }

    // Where the X window's own area is on the screen.
    RECT xClientOnScreen() const
    {
        Display* display = session->connection();
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        ::Window child = 0;
        ::Window id = std::stoul(xWindow);
        if (!XGetWindowAttributes(display, id, &attributes)
            || !XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
            return RECT{};
        }
        return RECT{x, y, x + attributes.width, y + attributes.height};
    }

    std::string property(const std::string& name) const
    {
        return session->xprop({"-id", xWindow, name}).value_or("");
    }

    // Pumps until the session's display shows the property with the text in it.
    bool pumpUntilProperty(const std::string& name, const std::string& text, bool present = true)
    {
        return winapi::testing::pumpUntil(
            [&] { return (property(name).find(text) != std::string::npos) == present; });
    }

    vx7::testing::XSession* session = nullptr;
    HWND window = nullptr;
    std::string xWindow;
};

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

INSTANTIATE_TEST_SUITE_P(Managers, XWindowUnderEachManagerTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::icewm,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

} // namespace
