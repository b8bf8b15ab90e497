// A docked window keeps the width the person gave it, whatever the window manager does to it and
// in whatever order its states and places arrive: only the person's own resize changes it, and
// its strip never takes its monitor, so the work area other programs read is never empty.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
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

using vx7::testing::XSession;
using winapi::testing::heldPlace;
using winapi::testing::numbers;
using winapi::testing::sameRect;
using winapi::testing::sidebar;
using Manager = XSession::WindowManager;

constexpr long stripWidth = 300;

std::string layoutName(Manager manager, bool twoMonitors)
{
    return std::string(XSession::name(manager)) + (twoMonitors ? "_twoMonitors" : "_oneMonitor");
}

// Each window manager on one monitor and on two (xfwm4's two on the dummy Xorg server's outputs,
// see x_session.h).
std::vector<std::tuple<Manager, bool>> layouts()
{
    return {{Manager::openbox, false}, {Manager::openbox, true}, {Manager::icewm, false},
            {Manager::icewm, true},    {Manager::xfwm4, false},  {Manager::xfwm4, true}};
}

// The tests' window docked on the right as the program docks its own (its place and height held,
// its width free, the strip following it), under one window manager with one or two monitors.
class XDockedWidthTest : public winapi::testing::XDockingTest {
protected:
    void dockUnder(Manager manager, bool twoMonitors)
    {
        setUpUnder(manager, twoMonitors);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        SetWindowLongW(window, GWL_STYLE,
                       static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE))
                                         & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
        root = DefaultRootWindow(session->connection());
        // The strip comes off the work area that the window manager gives other programs.
        auto before = numbers(*session, root, "_NET_WORKAREA", 4);
        ASSERT_EQ(before.size(), 4u);
        ASSERT_NO_FATAL_FAILURE(dockOnTheRight(dock));
        docked = true;
        heldPlace().reset();
        sidebar().docked = true;
        expectedWork = before;
        expectedWork[2] = dock.screen.right - stripWidth - before[0];
        ASSERT_TRUE(settlesAfter("docked")) << shown();
        keepingFaults = true;
    }
    void TearDown() override
    {
        if (docked) {
            sidebar() = {};
            SHAppBarMessage(ABM_REMOVE, &dock.data);
        }
        XDockingTest::TearDown();
    }

    // In its strip, shown, on top and in no state of the window manager's, the model where the
    // program has it, the strip as wide as before and the work area the screen less the strip.
    // A strip of another width on the way is kept as a fault.
    bool settled()
    {
        auto strut = numbers(*session, xId(), "_NET_WM_STRUT_PARTIAL", 12);
        const std::vector<long> reserved{0, stripWidth, 0, 0};
        bool strip = strut.size() == 12 && std::vector<long>(strut.begin(), strut.begin() + 4) == reserved;
        if (keepingFaults && !strip && faults.size() < 10) {
            faults.push_back(step + ": " + shown());
        }
        auto states = numbers(*session, xId(), "_NET_WM_STATE", 32, "ATOM");
        auto has = [&](const char* name) {
            return std::ranges::count(states, static_cast<long>(XInternAtom(session->connection(), name, False))) > 0;
        };
        auto wmState = numbers(*session, xId(), "WM_STATE", 2, "WM_STATE");
        RECT model{};
        GetWindowRect(window, &model);
        return strip && numbers(*session, root, "_NET_WORKAREA", 4) == expectedWork && !wmState.empty()
               && wmState.front() == NormalState && has("_NET_WM_STATE_ABOVE") && !has("_NET_WM_STATE_FULLSCREEN")
               && !has("_NET_WM_STATE_MAXIMIZED_HORZ") && !has("_NET_WM_STATE_MAXIMIZED_VERT")
               && sameRect(xClientOnScreen(), dock.inStrip) && sameRect(model, dock.docked);
    }
    // What the screen shows, for a failure's message.
    std::string shown()
    {
        auto box = [](const RECT& r) {
            return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left)
                   + "+" + std::to_string(r.top);
        };
        return "client " + box(xClientOnScreen()) + " (docked " + box(dock.inStrip) + ") " + property("_NET_WM_STRUT_PARTIAL")
               + property("_NET_WM_STATE") + property("WM_STATE") + session->xprop({"-root", "_NET_WORKAREA"}).value_or("");
    }

    // Pumps until the program has handled every event the server had sent it.
    static bool handledAll()
    {
        Display* display = winapi::detail::xDisplay();
        XSync(display, False);
        return winapi::testing::pumpUntil([&] { return XPending(display) == 0; });
    }
    // Waits until the window manager has done what was asked of it, the program answering what
    // it hears meanwhile as it does when it runs, and until the program has heard all of it.
    bool heard()
    {
        std::atomic<bool> synced = false;
        bool inTime = false;
        // The session's connection is the other thread's until it is done.
        std::thread sync([&] {
            inTime = session->syncWithWindowManager();
            synced = true;
        });
        winapi::testing::pumpUntil([&] { return synced.load(); }, std::chrono::seconds(30));
        sync.join();
        return inTime && handledAll();
    }
    // Then until the window is back in its strip.
    bool settlesAfter(const std::string& what)
    {
        step = what;
        return heard() && winapi::testing::pumpUntil([&] { return settled(); });
    }

    // Asks the window manager for a state or its end, as a pager or another program asks.
    void fullScreen(bool add)
    {
        (add ? vx7::testing::addWindowState : vx7::testing::removeWindowState)(*session, xWindow,
                                                                              "_NET_WM_STATE_FULLSCREEN", nullptr);
    }
    void maximise(bool add)
    {
        (add ? vx7::testing::addWindowState : vx7::testing::removeWindowState)(
            *session, xWindow, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    void minimise(bool add)
    {
        (add ? vx7::testing::askToMinimise : vx7::testing::askToActivate)(*session, xWindow);
    }
    // Another program's request for the window's place and size (the window manager decides).
    void placeElsewhere(const RECT& place)
    {
        Display* display = session->connection();
        XMoveResizeWindow(display, xId(), place.left, place.top, place.right - place.left, place.bottom - place.top);
        XFlush(display);
    }
    // The monitor the window is docked on.
    RECT monitor() const
    {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint(POINT{dock.inStrip.right - 1, dock.inStrip.top}, MONITOR_DEFAULTTONEAREST), &info);
        return info.rcMonitor;
    }

    ::Window root = 0;
    Docked dock;
    bool docked = false;
    std::vector<long> expectedWork;
    bool keepingFaults = false;
    std::string step;
    std::vector<std::string> faults;
};

// Full screen, maximised and minimised by the window manager twenty times over, each taken back
// again, one after the other in one session: the window is back in its strip each time, and its
// strip never changes.
enum class Kind { fullScreen, maximised, minimised };

class XDockedWindowStatesTest : public XDockedWidthTest, public ::testing::WithParamInterface<std::tuple<Manager, bool>> {
protected:
    void SetUp() override { dockUnder(std::get<0>(GetParam()), std::get<1>(GetParam())); }

    void change(Kind kind, bool add)
    {
        switch (kind) {
        case Kind::fullScreen:
            fullScreen(add);
            break;
        case Kind::maximised:
            maximise(add);
            break;
        case Kind::minimised:
            minimise(add);
            break;
        }
    }
};

// Rounds of each: xfwm4's two monitors are new to its states only in where the strip stands, which
// a few rounds show; the rest its own single monitor's twenty cover.
int statesRounds(Manager manager, bool twoMonitors)
{
    return manager == Manager::xfwm4 && twoMonitors ? 5 : 20;
}

TEST_P(XDockedWindowStatesTest, TwentyTimesOverTheWindowIsBackInItsStripWithItsWidth)
{
    const int rounds = statesRounds(std::get<0>(GetParam()), std::get<1>(GetParam()));
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::fullScreen, "full screen"}, {Kind::maximised, "maximised"}, {Kind::minimised, "minimised"}};
    for (auto [kind, name] : kinds) {
        for (int round = 1; round <= rounds; ++round) {
            for (bool add : {true, false}) {
                change(kind, add);
                auto what = std::string(name) + ", round " + std::to_string(round) + (add ? ", added" : ", taken back");
                ASSERT_TRUE(settlesAfter(what)) << what << ": " << shown();
            }
        }
    }
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

INSTANTIATE_TEST_SUITE_P(Managers, XDockedWindowStatesTest, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return layoutName(std::get<0>(info.param), std::get<1>(info.param)); });

// The window manager's places and states in the orders that slip past a filter of states or
// times: another program's sizes, the window manager's place before its state, states added and
// taken back in quick succession, and a window manager stopped while requests queue up.
class XDockedWindowOrdersTest : public XDockedWidthTest, public ::testing::WithParamInterface<std::tuple<Manager, bool>> {
protected:
    void SetUp() override { dockUnder(std::get<0>(GetParam()), std::get<1>(GetParam())); }

    bool fullScreenShown()
    {
        auto states = numbers(*session, xId(), "_NET_WM_STATE", 32, "ATOM");
        auto fullScreen = static_cast<long>(XInternAtom(session->connection(), "_NET_WM_STATE_FULLSCREEN", False));
        return std::ranges::count(states, fullScreen) > 0;
    }
};

TEST_P(XDockedWindowOrdersTest, NoOrderOfPlacesAndStatesChangesTheWidth)
{
    const RECT whole = monitor();
    RECT wider = dock.inStrip;
    wider.left -= 200;
    using Pause = XSession::WindowManagerPause;
    const std::vector<std::pair<const char*, std::function<void()>>> orders{
        {"another program sizes it", [&] { placeElsewhere(wider); }},
        {"another program gives it the monitor", [&] { placeElsewhere(whole); }},
        {"the monitor before full screen",
         [&] {
             {
                 Pause pause(*session);
                 placeElsewhere(whole);
                 fullScreen(true);
             }
             ASSERT_TRUE(settlesAfter("the monitor before full screen, added")) << shown();
             Pause pause(*session);
             placeElsewhere(whole);
             fullScreen(false);
         }},
        {"states in quick succession",
         [&] {
             fullScreen(true);
             fullScreen(false);
             maximise(true);
             maximise(false);
             fullScreen(true);
             minimise(true);
             fullScreen(false);
             minimise(false);
         }},
        {"requests queued while the window manager stands still",
         [&] {
             fullScreen(true);
             // Without pumping: the program leaves the state once it hears of it.
             ASSERT_TRUE(vx7::testing::pollUntil([&] { return fullScreenShown(); }));
             Pause pause(*session);
             // The program's requests to leave the state and to stand in its strip wait, and
             // other programs' after them.
             ASSERT_TRUE(handledAll());
             fullScreen(false);
             maximise(true);
             placeElsewhere(wider);
             fullScreen(true);
             ASSERT_TRUE(handledAll());
         }},
    };
    // One round on xfwm4's two monitors, for the same reason as its states' fewer rounds.
    const int rounds = std::get<0>(GetParam()) == Manager::xfwm4 && std::get<1>(GetParam()) ? 1 : 3;
    for (int round = 1; round <= rounds; ++round) {
        for (const auto& [name, act] : orders) {
            auto what = std::string(name) + ", round " + std::to_string(round);
            step = what;
            ASSERT_NO_FATAL_FAILURE(act()) << what;
            ASSERT_TRUE(settlesAfter(what)) << what << ": " << shown();
        }
    }
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

INSTANTIATE_TEST_SUITE_P(Managers, XDockedWindowOrdersTest, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return layoutName(std::get<0>(info.param), std::get<1>(info.param)); });

// The person sizes the strip through the window manager, by keys where it has keys for it and by
// dragging the frame's border, with a pointer that reports how far it moved (a mouse) and with one
// placed where it goes (a tablet, a virtual machine, a remote desktop): the width follows, and the
// strip with it; dragged across the monitor, the strip stops at half of it, so that the work area
// keeps the rest.
using vx7::testing::Motion;

class XDockedWindowResizeTest : public XDockedWidthTest,
                                public ::testing::WithParamInterface<std::tuple<Manager, bool>> {
protected:
    void SetUp() override { dockUnder(std::get<0>(GetParam()), std::get<1>(GetParam())); }

    // Drags the frame's left (free) or right (docked) border by dx, at half the window's height.
    void dragBorder(bool left, int dx, Motion motion)
    {
        RECT client = xClientOnScreen();
        auto extents = numbers(*session, xId(), "_NET_FRAME_EXTENTS", 4);
        ASSERT_EQ(extents.size(), 4u);
        // The border's middle: it ends where the window's area begins, which ends before its right.
        int x = left ? client.left - static_cast<int>((extents[0] + 1) / 2) : client.right + static_cast<int>(extents[1] / 2);
        vx7::testing::dragFrom(*session, x, (client.top + client.bottom) / 2, dx, 0, motion);
    }
    // The window manager's resize by keys: a few steps to the left.
    void resizeByKeys()
    {
        ASSERT_TRUE(vx7::testing::activateWindow(*session, xWindow));
        for (const char* key : {"alt+F8", "Left", "Left", "Left", "Return"}) {
            session->xdotool({"key", key});
            ASSERT_TRUE(session->syncWithWindowManager()) << key;
        }
    }
    long strutWidth()
    {
        auto strut = numbers(*session, xId(), "_NET_WM_STRUT_PARTIAL", 12);
        return strut.size() == 12 ? strut[1] : -1;
    }
    // Whether the strip, the model and the screen agree on the width, the window at the screen's
    // edge.
    bool widthsAgree()
    {
        RECT model{};
        GetWindowRect(window, &model);
        LONG frame = stripWidth - (dock.inStrip.right - dock.inStrip.left);
        RECT client = xClientOnScreen();
        return model.right - model.left == strutWidth() && model.right == dock.docked.right
               && client.right - client.left == strutWidth() - frame && client.right == dock.inStrip.right;
    }
};

TEST_P(XDockedWindowResizeTest, ThePersonsResizeChangesTheWidth)
{
    // The width changes here on purpose.
    keepingFaults = false;
    // openbox has no key for it.
    if (std::get<0>(GetParam()) != Manager::openbox) {
        ASSERT_NO_FATAL_FAILURE(resizeByKeys());
        ASSERT_TRUE(heard());
        EXPECT_TRUE(winapi::testing::pumpUntil([&] { return strutWidth() > stripWidth && widthsAgree(); }))
            << "by keys: " << shown();
    }

    // Wider by the free edge, narrower by the docked one (two presses on one border soon after
    // each other would be a double click), with each kind of pointer, then across the monitor.
    struct Drag {
        bool left;
        int dx;
        Motion motion;
    };
    for (auto [left, dx, motion] : {Drag{true, -100, Motion::relative}, Drag{false, -100, Motion::relative},
                                    Drag{true, -60, Motion::absolute}, Drag{false, -60, Motion::absolute}}) {
        long before = strutWidth();
        ASSERT_NO_FATAL_FAILURE(dragBorder(left, dx, motion));
        ASSERT_TRUE(heard());
        long wanted = before + (left ? -dx : dx);
        EXPECT_TRUE(winapi::testing::pumpUntil([&] { return strutWidth() == wanted && widthsAgree(); }))
            << "dragged by " << dx << (motion == Motion::absolute ? " (placed)" : "") << ": " << shown();
    }

    const RECT whole = monitor();
    const long half = (whole.right - whole.left) / 2;
    ASSERT_NO_FATAL_FAILURE(dragBorder(true, -static_cast<int>(whole.right - whole.left), Motion::absolute));
    ASSERT_TRUE(heard());
    EXPECT_TRUE(winapi::testing::pumpUntil([&] {
        auto work = numbers(*session, root, "_NET_WORKAREA", 4);
        return strutWidth() == half && widthsAgree() && work.size() == 4 && work[2] == whole.right - half - work[0];
    })) << "dragged across the monitor: " << shown();
}

// Each window manager on two monitors, where a resize could take the other monitor's side, and
// xfwm4 on one as well.
INSTANTIATE_TEST_SUITE_P(Managers, XDockedWindowResizeTest,
                         ::testing::Values(std::tuple{Manager::openbox, true}, std::tuple{Manager::icewm, true},
                                           std::tuple{Manager::xfwm4, false}, std::tuple{Manager::xfwm4, true}),
                         [](const auto& info) { return layoutName(std::get<0>(info.param), std::get<1>(info.param)); });

} // namespace
