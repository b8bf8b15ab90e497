#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/frontend/win/main_window_fixture.h"
#include "tests/support/log_capture.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/webview.h"

namespace {

using vx7::frontend::Docking;
using vx7::frontend::win::AnimationState;
using vx7::frontend::win::WindowsFrontend;
using winapi::testing::windowState;
using namespace std::chrono_literals;

std::string text(const RECT& r)
{
    return fmt::format("{{{}, {}, {}, {}}}", r.left, r.top, r.right, r.bottom);
}

// The window without a browser (no session starts), on the default desktop: one 1920 x 1080
// monitor, work area 1920 x 1040, new windows at (100, 100); invisible borders 7, 0, 7, 7.
class GeometryTest : public vx7::testing::MainWindowTest {
protected:
    GeometryTest() { winapi::testing::resetDesktop(); }

    void buildWindowWithPosition(std::optional<std::string> position)
    {
        if (position) {
            platform->setSettingsValue("position", *position);
        }
        buildWindow();
    }

    RECT rect() { return windowState(window())->rect; }

    winapi::testing::ScopedWebViewFailure noBrowser{winapi::testing::WebViewFailure::CreateEnvironment, E_FAIL};
};

TEST_F(GeometryTest, ReadsTheStoredPositionMemberByMember)
{
    struct Case {
        std::optional<std::string> stored;
        RECT rect;
        Docking mode = Docking::None;
    };
    const RECT standard{100, 100, 740, 750};
    const Case cases[] = {
        {std::nullopt, standard},
        {R"({"x":100,"y":50})", {100, 50, 740, 700}},
        {R"({"height":500,"mode":"floating","width":700,"x":300,"y":200})", {300, 200, 1000, 700}},
        // A wrong type ends the reading: what came before it stays.
        {R"({"x":"100","y":50})", standard},
        {R"({"x":300,"y":200,"width":"wide","height":400})", {300, 200, 940, 850}},
        {R"({"x":10.9,"y":20.5,"width":700.99,"height":600})", {10, 20, 710, 620}},
        {R"({"x":true,"y":false})", {1, 0, 641, 650}},
        // Numbers outside 32 bits end the reading as a wrong type does.
        {R"({"x":300,"y":1e20,"width":700})", {300, 100, 940, 750}},
        {R"({"x":4294967396,"y":200})", standard},
        {R"({"x":-2147483649.5})", standard},
        // Not an object, or not JSON at all.
        {R"([100,50])", standard},
        {R"({"x":300,/* here */"y":200})", standard},
        {"", standard},
        // Mode words are exact; a mode of another type is a wrong type.
        {R"({"x":300,"y":200,"mode":"LEFT-SIDEBAR"})", {300, 200, 940, 850}},
        {R"({"x":300,"y":200,"mode":"left"})", {300, 200, 940, 850}},
        {R"({"x":300,"y":200,"mode":1})", {300, 200, 940, 850}},
        // Not wholly inside the work area of the monitor it overlaps most: the default.
        {R"({"x":1281,"y":100,"width":640,"height":650})", standard},
        {R"({"x":0,"y":391,"width":640,"height":650})", standard},
        {R"({"x":-7,"y":0,"width":640,"height":650})", standard},
        {R"({"x":0,"y":0,"width":1920,"height":1040})", {0, 0, 1920, 1040}},
        // On a monitor that is no longer connected.
        {R"({"x":2500,"y":100,"width":640,"height":650})", standard},
        // Empty, reversed, or with edges beyond 32 bits.
        {R"({"x":300,"y":200,"width":0,"height":400})", standard},
        {R"({"x":300,"y":200,"width":-100,"height":400})", standard},
        {R"({"x":2147483000,"y":200,"width":1000})", standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        buildWindowWithPosition(c.stored);
        EXPECT_EQ(text(rect()), text(c.rect));
        EXPECT_EQ(frontend->docking(), c.mode);
        application.reset();
        frontend = nullptr;
        platform->deleteSetting("position");
    }
}

TEST_F(GeometryTest, WritesThePositionExactlyAndADockedWindowsFloatingRectangle)
{
    buildWindowWithPosition(R"({"x":300,"y":200,"width":700,"height":500})");
    frontend->show();
    peer().savePosition();
    EXPECT_EQ(platform->settings().at("position"), R"({"height":500,"mode":"floating","width":700,"x":300,"y":200})");

    frontend->setDocking(Docking::Right);
    ASSERT_EQ(frontend->docking(), Docking::Right);
    peer().savePosition();
    const std::string docked = R"({"height":500,"mode":"right-sidebar","width":700,"x":300,"y":200})";
    EXPECT_EQ(platform->settings().at("position"), docked);
    application.reset();
    frontend = nullptr;

    // The next start takes the floating rectangle, then docks.
    buildWindow();
    EXPECT_EQ(frontend->docking(), Docking::Right);
    peer().savePosition();
    EXPECT_EQ(platform->settings().at("position"), docked);
    frontend->setDocking(Docking::None);
    EXPECT_EQ(text(rect()), text(RECT{300, 200, 1000, 700}));
}

TEST_F(GeometryTest, KeepsTheVisibleTopLeftCornerOnAScreen)
{
    winapi::testing::setMonitors({{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}, 96, true},
                                  {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 96, false}});
    buildWindow();
    frontend->show();
    struct Case {
        POINT to;
        POINT at;
    };
    const Case cases[] = {
        {{500, 300}, {500, 300}},     // on a screen
        {{-100, 300}, {-7, 300}},     // off the left: the visible frame against the work area
        {{500, -50}, {500, 40}},      // off the top, above the top taskbar
        {{-300, -300}, {-7, 40}},     // both
        {{1800, 300}, {1800, 300}},   // across two monitors
        {{3000, 900}, {3000, 900}},   // hanging off the right and the bottom: left alone
        {{1913, 1080}, {1913, 1080}}, // the visible corner exactly on the edge counts as inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + ", " + std::to_string(c.to.y));
        winapi::testing::userMove(window(), c.to.x, c.to.y);
        EXPECT_EQ(rect().left, c.at.x);
        EXPECT_EQ(rect().top, c.at.y);
    }
}

TEST_F(GeometryTest, BringsBackAWindowWhoseMonitorWentAway)
{
    const winapi::testing::Monitor primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
    winapi::testing::setMonitors({primary, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 96, false}});
    buildWindow();
    frontend->show();
    winapi::testing::userMove(window(), 2500, 100);
    ASSERT_EQ(rect().left, 2500);

    vx7::testing::LogCapture log;
    winapi::testing::setMonitors({primary});
    // The visible frame (626 wide) against the right edge of the work area that is left.
    EXPECT_EQ(text(rect()), text(RECT{1287, 100, 1927, 750}));
    EXPECT_TRUE(log.contains("info: The window was on no screen after a display change; moved to 1287, 100"));

    // A window that is still on a screen stays where it is.
    winapi::testing::setMonitors({primary});
    EXPECT_EQ(text(rect()), text(RECT{1287, 100, 1927, 750}));
}

TEST_F(GeometryTest, EasesInAndOutExponentially)
{
    struct Case {
        float t;
        float e;
    };
    const Case cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f},       {0.25f, 0.015125f}, {0.5f, 0.50025f},
                          {0.75f, 0.98487f}, {0.9f, 0.99855f}, {1.0f, 1.0f},       {2.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(WindowsFrontend::easeInOutExpo(c.t), c.e, 1e-5f) << c.t;
    }
}

// The edge collapse, on the window timers' manual clock.
class CollapseTest : public GeometryTest {
protected:
    CollapseTest()
    {
        clock = &windowClock;
        vx7::frontend::win::setAnimationClock([] { return clock->now(); });
        platform->setSettingsValue("alwaysOnTop", "true");
    }
    ~CollapseTest() override
    {
        application.reset();
        vx7::frontend::win::setAnimationClock(nullptr);
        clock = nullptr;
    }

    // Shown and active, its outer top-left corner dragged to x, y.
    void showAt(int x, int y)
    {
        buildWindow();
        frontend->show();
        winapi::testing::userMove(window(), x, y);
        ASSERT_EQ(rect().left, x);
        ASSERT_EQ(rect().top, y);
        ASSERT_TRUE(windowState(window())->active);
    }
    void deactivate() { other.activate(); }
    void activate() { winapi::testing::userActivate(window()); }
    // Moves the clock on and lets the timer's message through.
    void advance(std::chrono::milliseconds by)
    {
        windowClock.advance(by);
        winapi::testing::pumpPending();
    }
    LONG width() { return rect().right - rect().left; }
    LONG height() { return rect().bottom - rect().top; }
    AnimationState state() { return peer().animationState(); }
    DWORD style() { return windowState(window())->style; }

    static inline winapi::testing::ScopedManualWindowClock* clock = nullptr;
    winapi::testing::ScopedManualWindowClock windowClock;
    winapi::testing::OtherProgramWindow other;
};

constexpr DWORD frameStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;

TEST_F(CollapseTest, CollapsesAlongTheTopEdgeAndExpandsAgainOnTheTimersTicks)
{
    showAt(100, 0);
    deactivate();
    EXPECT_EQ(state(), AnimationState::Collapsing);
    EXPECT_EQ(style() & frameStyles, 0u);

    // Timer 1 every 15 ms; each tick sizes the window by the eased share of the time gone.
    advance(14ms);
    EXPECT_EQ(height(), 650);
    for (int tick = 1; tick <= 13; ++tick) {
        advance(tick == 1 ? 1ms : 15ms);
        const float t = static_cast<float>(tick * 15) / 200.0f;
        const int expected = 650 + static_cast<int>(static_cast<float>(3 - 650) * WindowsFrontend::easeInOutExpo(t));
        EXPECT_EQ(height(), expected) << tick;
        EXPECT_EQ(width(), 640);
        EXPECT_EQ(rect().top, 0);
    }
    // 195 ms gone; the tick at 210 ms finishes: 3 visible pixels along the top.
    advance(15ms);
    EXPECT_EQ(state(), AnimationState::Collapsed);
    EXPECT_EQ(text(rect()), text(RECT{100, 0, 740, 3}));
    EXPECT_TRUE(windowState(window())->topmost);

    // The strip can be neither moved nor resized (by a DPI or display change, for example).
    SetWindowPos(window(), nullptr, 400, 300, 600, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(text(rect()), text(RECT{100, 0, 740, 3}));

    activate();
    EXPECT_EQ(state(), AnimationState::Expanding);
    advance(105ms);
    EXPECT_GT(height(), 3);
    EXPECT_LT(height(), 650);
    EXPECT_EQ(style() & frameStyles, 0u);
    advance(105ms);
    EXPECT_EQ(state(), AnimationState::None);
    EXPECT_EQ(style() & frameStyles, frameStyles);
    EXPECT_EQ(text(rect()), text(RECT{100, 0, 740, 650}));
}

TEST_F(CollapseTest, CollapsesAlongTheLeftEdgeToThreeVisiblePixels)
{
    showAt(-7, 300);
    deactivate();
    EXPECT_EQ(state(), AnimationState::Collapsing);
    advance(210ms);
    EXPECT_EQ(state(), AnimationState::Collapsed);
    // The invisible border (7) plus 3 pixels, the height kept.
    EXPECT_EQ(text(rect()), text(RECT{-7, 300, 3, 950}));
}

TEST_F(CollapseTest, CollapsesOnlyATopmostUndockedWindowAgainstTheTopOrLeftEdge)
{
    struct Case {
        std::string name;
        POINT at;
        bool topmost;
        Docking docking;
        bool collapses;
    };
    const Case cases[] = {
        {"top edge", {100, 0}, true, Docking::None, true},
        {"one pixel below the top", {100, 1}, true, Docking::None, false},
        {"one pixel right of the left", {-6, 300}, true, Docking::None, false},
        {"not topmost", {100, 0}, false, Docking::None, false},
        {"docked", {100, 0}, true, Docking::Left, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform->setSettingsValue("alwaysOnTop", c.topmost ? "true" : "false");
        showAt(c.at.x, c.at.y);
        if (c.docking != Docking::None) {
            frontend->setDocking(c.docking);
        }
        deactivate();
        EXPECT_EQ(state(), c.collapses ? AnimationState::Collapsing : AnimationState::None);
        application.reset();
        frontend = nullptr;
    }
}

TEST_F(CollapseTest, ACollapseThatInterruptsAnExpansionKeepsTheRestoreSize)
{
    showAt(100, 0);
    deactivate();
    advance(210ms);
    ASSERT_EQ(state(), AnimationState::Collapsed);

    activate();
    advance(105ms);
    ASSERT_EQ(state(), AnimationState::Expanding);
    const LONG halfway = height();
    ASSERT_LT(halfway, 650);

    // Deactivated half-way: collapses from the current size, and later expands to the full one.
    deactivate();
    EXPECT_EQ(state(), AnimationState::Collapsing);
    EXPECT_EQ(text(peer().restoreRect()), text(RECT{100, 0, 740, 650}));
    advance(210ms);
    EXPECT_EQ(height(), 3);
    activate();
    advance(210ms);
    EXPECT_EQ(state(), AnimationState::None);
    EXPECT_EQ(text(rect()), text(RECT{100, 0, 740, 650}));
}

} // namespace
