// The program's sidebar docking on the real desktop, with one monitor or two listed either way (the
// primary one first): a window started on a monitor (placed there before it is shown, as a start
// restores its place) docks on that monitor, at its outer edge on the side asked for, and reserves
// its strip there, which another program's maximised window leaves free; an edge between the two
// monitors is passed for the outer edge that way.

#include "src/frontend/win/sidebar_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/x_actions.h"
#include "tests/winapi/user/x11/x_desktop_fixture.h"
#include "winapi/testing/pump.h"
#include "windows.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace vx7::frontend::win {
namespace {

using Manager = vx7::testing::XSession::WindowManager;
using vx7::testing::numbers;

struct Layout {
    Manager manager;
    bool twoMonitors;
    bool primaryOnTheLeft;
};

std::string layoutName(const Layout& layout)
{
    return std::string(vx7::testing::XSession::name(layout.manager))
           + (!layout.twoMonitors ? "_oneMonitor" : layout.primaryOnTheLeft ? "_leftListedFirst" : "_rightListedFirst");
}

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string box(const RECT& r)
{
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+"
           + std::to_string(r.top);
}

class SidebarX11Test : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        REQUIRE_X_SESSION(GetParam().manager, GetParam().twoMonitors, GetParam().primaryOnTheLeft);
        session = winapi::testing::xSession();
        root = DefaultRootWindow(session->connection());
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = proc;
        windowClass.lpszClassName = className;
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
    }
    void TearDown() override { closeWindow(); }

    // The main window's handling of the messages the sidebar takes.
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto& sidebar = current->sidebar;
        if (!sidebar) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        switch (message) {
        case WM_WINDOWPOSCHANGING:
            return sidebar->onWindowPosChanging(*reinterpret_cast<WINDOWPOS*>(lParam));
        case WM_WINDOWPOSCHANGED:
            return sidebar->onWindowPosChanged();
        case WM_USER:
            return sidebar->onAppBarNotification(wParam, lParam);
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // A start: the window made hidden, placed at `place`, then docked.
    void startDocked(const RECT& place, Docking side)
    {
        current = this;
        window = CreateWindowExW(0, className, u"Sidebar", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top, 0);
        sidebar.emplace(window, WM_USER);
        sidebar->dock(side);
    }
    void closeWindow()
    {
        sidebar.reset();
        if (window) {
            DestroyWindow(window);
            window = nullptr;
        }
    }

    // The X window the window manager shows for ours, and its own area on the screen.
    unsigned long xWindow() const
    {
        auto found = session->xdotool({"search", "--onlyvisible", "--class", "SidebarX11Test"}).value_or("");
        return found.empty() ? 0 : std::stoul(found.substr(0, found.find('\n')));
    }
    RECT xClientOnScreen(unsigned long id) const
    {
        Display* display = session->connection();
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        ::Window child = 0;
        if (!id || !XGetWindowAttributes(display, id, &attributes)
            || !XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child)) {
            return RECT{};
        }
        return RECT{x, y, x + attributes.width, y + attributes.height};
    }
    struct Placed {
        RECT client{};
        RECT frame{};
    };
    // Another program's window on the monitor, maximised by the window manager: where it goes, or
    // nothing when it did not become maximised.
    std::optional<Placed> maximisedOn(const RECT& monitor)
    {
        Display* display = session->connection();
        ::Window other = XCreateSimpleWindow(display, root, monitor.left + 100, 100, 300, 200, 0, 0, 0);
        XSizeHints hints{};
        hints.flags = USPosition;
        hints.x = monitor.left + 100;
        hints.y = 100;
        XSetWMNormalHints(display, other, &hints);
        XStoreName(display, other, "Another program");
        XMapWindow(display, other);
        XFlush(display);
        const auto id = std::to_string(other);
        auto has = [&](const char* state) {
            auto states = numbers(*session, other, "_NET_WM_STATE", 32, "ATOM");
            return std::ranges::count(states, static_cast<long>(XInternAtom(display, state, False))) > 0;
        };
        std::optional<Placed> placed;
        if (winapi::testing::pumpUntil([&] {
                auto state = numbers(*session, other, "WM_STATE", 2, "WM_STATE");
                return !state.empty() && state.front() == NormalState;
            })) {
            vx7::testing::addWindowState(*session, id, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
            if (winapi::testing::pumpUntil([&] { return has("_NET_WM_STATE_MAXIMIZED_HORZ"); })
                && session->syncWithWindowManager()) {
                RECT client = xClientOnScreen(other);
                auto extents = numbers(*session, other, "_NET_FRAME_EXTENTS", 4);
                if (extents.size() == 4) {
                    placed = Placed{client, RECT{client.left - static_cast<LONG>(extents[0]),
                                                 client.top - static_cast<LONG>(extents[2]),
                                                 client.right + static_cast<LONG>(extents[1]),
                                                 client.bottom + static_cast<LONG>(extents[3])}};
                }
            }
        }
        XDestroyWindow(display, other);
        XFlush(display);
        return placed;
    }
    std::vector<RECT> monitors() const
    {
        std::vector<RECT> rects;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR, HDC, LPRECT rect, LPARAM data) -> BOOL {
                reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&rects));
        return rects;
    }

    static constexpr const char16_t* className = u"SidebarX11Test";
    static inline SidebarX11Test* current = nullptr;
    vx7::testing::XSession* session = nullptr;
    ::Window root = 0;
    HWND window = nullptr;
    std::optional<SidebarManager> sidebar;
};

TEST_P(SidebarX11Test, AWindowStartedOnAMonitorDocksAtItsOuterEdgeWithItsStrip)
{
    const auto all = monitors();
    ASSERT_EQ(all.size(), GetParam().twoMonitors ? 2u : 1u);
    // The primary monitor is listed first.
    EXPECT_EQ(all.front().left == 0, !GetParam().twoMonitors || GetParam().primaryOnTheLeft);
    const RECT screen{0, 0, 2560, 800};
    const auto workBefore = numbers(*session, root, "_NET_WORKAREA", 4);
    ASSERT_EQ(workBefore.size(), 4u);
    for (const RECT& on : all) {
        for (Docking side : {Docking::Left, Docking::Right}) {
            // The outer edge that way is the screen's.
            const LONG width = 640;
            const RECT strip = side == Docking::Left ? RECT{screen.left, 0, screen.left + width, 800}
                                                     : RECT{screen.right - width, 0, screen.right, 800};
            const std::string what = box(on) + (side == Docking::Left ? ", left" : ", right");
            ASSERT_NO_FATAL_FAILURE(startDocked(RECT{on.left + 200, 100, on.left + 200 + width, 600}, side)) << what;
            // The monitor the strip lies on.
            const RECT stripMonitor = *std::ranges::find_if(all, [&](const RECT& m) {
                return m.left <= strip.left && strip.right <= m.right;
            });
            auto expectedWork = workBefore;
            // xfwm4's work area holds the primary monitor's reserved strips alone (one rectangle
            // cannot show another monitor's); a maximised window shows where the strip is kept.
            const bool workAreaShowsIt = GetParam().manager != Manager::xfwm4 || !GetParam().twoMonitors
                                         || (stripMonitor.left == 0) == GetParam().primaryOnTheLeft;
            if (workAreaShowsIt) {
                if (side == Docking::Left) {
                    expectedWork[0] = strip.right;
                }
                expectedWork[2] =
                    (side == Docking::Left ? workBefore[0] + workBefore[2] : strip.left) - expectedWork[0];
            }
            unsigned long id = 0;
            RECT client{};
            std::vector<long> strut;
            EXPECT_TRUE(winapi::testing::pumpUntil([&] {
                id = xWindow();
                client = xClientOnScreen(id);
                strut = numbers(*session, id, "_NET_WM_STRUT_PARTIAL", 12);
                bool inStrip = client.left >= strip.left && client.right <= strip.right && client.left - strip.left < 20
                               && strip.right - client.right < 20;
                bool reserved = strut.size() == 12 && strut[side == Docking::Left ? 0 : 1] == width;
                return inStrip && reserved && numbers(*session, root, "_NET_WORKAREA", 4) == expectedWork;
            })) << what << ": client " << box(client) << " in " << box(strip) << ", strut "
                << ::testing::PrintToString(strut) << ", work area "
                << ::testing::PrintToString(numbers(*session, root, "_NET_WORKAREA", 4)) << " instead of "
                << ::testing::PrintToString(expectedWork);
            RECT model{};
            GetWindowRect(window, &model);
            EXPECT_TRUE(model == RECT(strip.left, 0, strip.right, model.bottom)) << what << ": " << box(model);
            // Another program's window maximised on that monitor takes the rest of it across: its
            // area lies there, and its frame reaches both ends (icewm's border beyond them).
            auto maximised = maximisedOn(stripMonitor);
            ASSERT_TRUE(maximised) << what;
            const LONG freeLeft = side == Docking::Left ? strip.right : stripMonitor.left;
            const LONG freeRight = side == Docking::Left ? stripMonitor.right : strip.left;
            EXPECT_TRUE(maximised->client.left >= freeLeft && maximised->client.right <= freeRight
                        && maximised->frame.left <= freeLeft && maximised->frame.right >= freeRight)
                << what << ": another program's maximised window " << box(maximised->client) << " in its frame "
                << box(maximised->frame) << " instead of " << freeLeft << " to " << freeRight;
            closeWindow();
            EXPECT_TRUE(winapi::testing::pumpUntil([&] { return numbers(*session, root, "_NET_WORKAREA", 4) == workBefore; }))
                << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SidebarX11Test,
                         ::testing::Values(Layout{Manager::openbox, true, false}, Layout{Manager::openbox, true, true},
                                           Layout{Manager::icewm, true, false}, Layout{Manager::icewm, true, true},
                                           Layout{Manager::xfwm4, false, false}, Layout{Manager::xfwm4, true, false},
                                           Layout{Manager::xfwm4, true, true}),
                         [](const auto& info) { return layoutName(info.param); });

} // namespace
} // namespace vx7::frontend::win
