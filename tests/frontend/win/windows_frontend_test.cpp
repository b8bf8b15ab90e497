/*
 * Checks the Windows frontend's main window on a simulated desktop: its creation, its reading of
 * the stay-on-top setting, DPI scaling, how and when the browser loads its pages, failures in
 * creating or navigating the browser, and closing and quitting. It also checks the always-on-top
 * switch, DPI changes and monitor changes. The fixture builds the frontend through buildWindow or
 * build, reads its inner state through WindowsFrontendPeer, and inspects the window with
 * windowState and the browser with HeadlessWebView. Many cases make browser creation fail with
 * ScopedWebViewFailure so that no asynchronous browser setup outlives the window. Otherwise the
 * destructor pumps until the application page has been loaded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/platform.h"
#include "src/platform/win/windows_platform.h"
#include "src/util/task.h"
#include "tests/frontend/win/main_window_fixture.h"
#include "tests/support/log_capture.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/webview.h"

namespace {

using vx7::frontend::win::WindowsFrontendPeer;
using vx7::testing::LogCapture;
using winapi::testing::HeadlessWebView;
using winapi::testing::ScopedWebViewFailure;
using winapi::testing::WebViewFailure;
using winapi::testing::windowState;

// A navigation by address to this exact string, not an HTML string, is what appLoaded takes as the
// application being loaded.
constexpr const char* appAddress = "http://vx7app/index.html";

// A canned 503 reply for the HTTP transport, so the session's requests get an answer without any
// network.
vx7::lazy<vx7::platform::HttpResponse> unavailable()
{
    co_return vx7::platform::HttpResponse(503, "Service Unavailable");
}

// The files under the folder, by their paths inside it.
std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    return files;
}

// RECT has no ==, so the four edges are compared one by one.
bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WindowsFrontendTest : public vx7::testing::MainWindowTest {
protected:
    // The simulated desktop is reset before every test, so each one starts from the same desktop.
    WindowsFrontendTest() { winapi::testing::resetDesktop(); }
    // A null frontend, or one without a web view, has started nothing, so there is nothing to wait
    // for.
    ~WindowsFrontendTest() override
    {
        // The session's start must be over before the application object goes.
        if (frontend != nullptr && peer().hasWebView()) {
            EXPECT_TRUE(pumpAll([this] { return appLoaded(); }));
        }
    }

    // Returns false until the peer has a web view. After that it returns true once any recorded
    // navigation is a non-HTML one to appAddress.
    bool appLoaded()
    {
        if (!peer().hasWebView()) {
            return false;
        }
        auto navigations = HeadlessWebView().navigations();
        return std::ranges::any_of(navigations, [](const auto& n) { return !n.isHtml && n.content == appAddress; });
    }

    // Takes the quit message if one is queued: its exit code.
    static std::optional<int> takeQuit()
    {
        // Only WM_QUIT is looked for, and it is removed. Its wParam carries the exit code given
        // when quitting.
        MSG message{};
        if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
            return static_cast<int>(message.wParam);
        }
        return std::nullopt;
    }
};

// 740 − 100 = 640 wide and 750 − 100 = 650 tall at (100, 100). This is the 96 dpi default size of
// the DPI test below.
TEST_F(WindowsFrontendTest, MakesItsHiddenWindowAtTheDefaultPlaceWithTheDefaultSize)
{
    // No browser: its creation would finish after the window is gone.
    ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
    buildWindow();
    EXPECT_EQ(FindWindowW(u"WindowsFrontend", u"Tavimoro 5"), window());
    auto state = windowState(window());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->style, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(state->exStyle, 0u);
    EXPECT_FALSE(state->visible);
    EXPECT_FALSE(state->topmost);
    EXPECT_TRUE(sameRect(state->rect, RECT{100, 100, 740, 750}));
    EXPECT_EQ(frontend->docking(), vx7::frontend::Docking::None);
}

// Only the exact string "true" makes the window topmost. A missing setting, other capitalisation,
// "1" and a trailing space all leave it as HWND_NOTOPMOST.
TEST_F(WindowsFrontendTest, StaysOnTopOnlyWhenTheSettingIsExactlyTrue)
{
    struct Case {
        std::optional<std::string> stored;
        bool topmost;
    };
    const Case cases[] = {{std::nullopt, false}, {"true", true}, {"True", false}, {"1", false}, {"true ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored) {
            platform->setSettingsValue("alwaysOnTop", *c.stored);
        } else {
            platform->deleteSetting("alwaysOnTop");
        }
        ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
        buildWindow();
        EXPECT_EQ(peer().insertAfter(), c.topmost ? HWND_TOPMOST : HWND_NOTOPMOST);
        EXPECT_EQ(windowState(window())->topmost, c.topmost);
        // Both are dropped, application first, so the next iteration's buildWindow makes a fresh
        // window from the new setting.
        application.reset();
        frontend = nullptr;
    }
}

// The 96 dpi sizes are 640×650, with a minimum of 485×310, scaled by dpi/96 and rounded down. At
// 120 dpi the factor is 1.25: 812.5 gives 812, 606.25 gives 606 and 387.5 gives 387. At 144 dpi
// the factor is 1.5: 727.5 gives 727.
TEST_F(WindowsFrontendTest, ScalesTheDefaultAndMinimumSizesForTheMonitorsDpi)
{
    struct Case {
        UINT dpi;
        LONG width, height, minWidth, minHeight;
    };
    const Case cases[] = {
        {96, 640, 650, 485, 310}, {120, 800, 812, 606, 387}, {144, 960, 975, 727, 465}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        // One primary monitor, with a work area large enough that no size here gets clipped.
        winapi::testing::setMonitors({{{0, 0, 3840, 2160}, {0, 0, 3840, 2120}, c.dpi, true}});
        ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
        buildWindow();
        auto rect = windowState(window())->rect;
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        MINMAXINFO info{};
        EXPECT_EQ(SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMinTrackSize.x, c.minWidth);
        EXPECT_EQ(info.ptMinTrackSize.y, c.minHeight);
        application.reset();
        frontend = nullptr;
    }
}

TEST_F(WindowsFrontendTest, MinMaxInfoBeforeTheWindowKnowsItsObjectChangesNothing)
{
    // A window whose user data holds nothing stands for one before WM_CREATE.
    WNDCLASSEXW plainClass{};
    plainClass.cbSize = sizeof(plainClass);
    plainClass.lpfnWndProc = &DefWindowProcW;
    plainClass.lpszClassName = u"PlainTestWindow";
    RegisterClassExW(&plainClass);
    // The class uses DefWindowProcW, so the window's user data is never set, as it would be before
    // WM_CREATE.
    HWND plain = CreateWindowExW(0, u"PlainTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    MINMAXINFO info{};
    info.ptMinTrackSize = {11, 22};
    EXPECT_EQ(WindowsFrontendPeer::windowProc(plain, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    DestroyWindow(plain);
    EXPECT_EQ(info.ptMinTrackSize.x, 11);
    EXPECT_EQ(info.ptMinTrackSize.y, 22);
}

// A script sent before the browser exists is dropped, and one sent after runs exactly once. The
// first navigation is the loading page's HTML, and the browser's bounds match the client area.
TEST_F(WindowsFrontendTest, ShowsTheLoadingPageThenTheApplicationInABrowserCoveringTheClientArea)
{
    buildWindow();
    // The session's events before the browser exists are lost.
    frontend->executeJavascript("early()");
    ASSERT_TRUE(pumpAll([this] { return appLoaded(); }));
    HeadlessWebView page;
    auto navigations = page.navigations();
    // Exactly two navigations: the loading page, then the application's address.
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_TRUE(navigations[0].isHtml);
    EXPECT_EQ(navigations[0].content, vx7::frontend::win::loadingPageHtml);
    ASSERT_TRUE(page.bounds());
    EXPECT_TRUE(sameRect(*page.bounds(), windowState(window())->client));

    frontend->executeJavascript("late()");
    // Requiring a count of exactly one also catches a script that ran twice.
    auto ran = [&](const std::string& script) { return std::ranges::count(page.scripts(), script) == 1; };
    ASSERT_TRUE(pumpAll([&] { return ran("late()"); }));
    EXPECT_FALSE(ran("early()"));

    // The browser follows every change of the window and takes the focus on activation.
    winapi::testing::userMoveResize(window(), RECT{50, 60, 850, 760});
    EXPECT_TRUE(sameRect(*page.bounds(), windowState(window())->client));
    EXPECT_FALSE(page.focusMoves().empty());
    EXPECT_EQ(page.focusMoves().back(), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Creation can fail at any of three asynchronous points. Each must log a line, leave no web view
// and keep the window. It must also start nothing: no requests, no timers, unchanged settings and
// no files written.
TEST_F(WindowsFrontendTest, ABrowserThatCannotBeMadeLeavesAnEmptyWindowALogLineAndNoSession)
{
    for (auto call : {WebViewFailure::CreateEnvironment, WebViewFailure::EnvironmentCompleted,
                      WebViewFailure::ControllerCompleted}) {
        SCOPED_TRACE(static_cast<int>(call));
        LogCapture log;
        ScopedWebViewFailure failure(call, E_FAIL);
        buildWindow();
        // Taken before pumping, so that any write made while creation fails shows up as a
        // difference.
        const auto settings = platform->settings();
        auto failed = [&] {
            return std::ranges::any_of(log.lines(), [](const std::string& l) {
                return l.starts_with("info: Failed to create WebView2 ");
            });
        };
        ASSERT_TRUE(pumpAll(failed)) << ::testing::PrintToString(log.lines());
        // Whatever was queued before the failure has run by the time this has.
        bool drained = false;
        vx7::platform::runOnMainThread(vx7::util::Task([&] { drained = true; }));
        ASSERT_TRUE(pumpAll([&] { return drained; }));
        EXPECT_FALSE(peer().hasWebView());
        EXPECT_TRUE(windowState(window()));
        // The session was not started: nothing went to the network, nothing was written.
        EXPECT_TRUE(platform->requests().empty());
        EXPECT_EQ(platform->liveTimerCount(), 0u);
        EXPECT_EQ(platform->settings(), settings);
        EXPECT_EQ(filesIn(platform->dataDirectory()), std::vector<std::string>{});
        application.reset();
        frontend = nullptr;
    }
}

// For every request the number of navigations must be 1: the loading page is up and the
// application page is not yet requested. A request before the web view exists records 0 and fails
// the check.
TEST_F(WindowsFrontendTest, TheSessionStartsOnlyOnceTheBrowserShowsItsLoadingPage)
{
    // How many pages the browser had been given when each of the session's requests went out.
    std::vector<std::size_t> pagesAtRequests;
    platform->setHttpTransport([&](const vx7::platform::HttpRequest&) {
        pagesAtRequests.push_back(peer().hasWebView() ? HeadlessWebView().navigations().size() : 0);
        return unavailable();
    });
    buildWindow();
    ASSERT_TRUE(pumpAll([this] { return appLoaded(); }));
    ASSERT_FALSE(pagesAtRequests.empty());
    EXPECT_TRUE(std::ranges::all_of(pagesAtRequests, [](std::size_t pages) { return pages == 1; }))
        << ::testing::PrintToString(pagesAtRequests);
}

// E_FAIL prints as 0x80004005. Lines are matched by prefix because more text may follow "message:
// ".
TEST_F(WindowsFrontendTest, ANavigationFailureIsLoggedAndTheProgramGoesOn)
{
    struct Case {
        WebViewFailure call;
        std::string line;
    };
    const Case cases[] = {
        {WebViewFailure::NavigateToString, "error: Failed to show the loading page: 0x80004005 - message: "},
        {WebViewFailure::Navigate, "error: Failed to navigate to the web application: 0x80004005 - message: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        ScopedWebViewFailure failure(c.call, E_FAIL);
        buildWindow();
        auto logged = [&] {
            return std::ranges::any_of(log.lines(), [&](const std::string& l) { return l.starts_with(c.line); });
        };
        ASSERT_TRUE(pumpAll(logged));
        // The session was started all the same, and the window lives on.
        EXPECT_TRUE(pumpAll([&] { return c.call == WebViewFailure::Navigate || appLoaded(); }));
        EXPECT_TRUE(windowState(window()));
        application.reset();
        frontend = nullptr;
    }
}

// Closing stores the position as JSON with keys in alphabetical order, using the default 640×650
// at (100, 100). It then destroys the window, marks the application as terminating and posts a
// quit with code 0.
TEST_F(WindowsFrontendTest, ClosingSavesThePositionDestroysTheWindowAndQuits)
{
    buildWindow();
    ASSERT_TRUE(pumpAll([this] { return appLoaded(); }));
    HWND closed = window();
    winapi::testing::userClose(closed);
    EXPECT_EQ(platform->settings().at("position"), R"({"height":650,"mode":"floating","width":640,"x":100,"y":100})");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(windowState(closed));
    EXPECT_TRUE(application->isTerminating());
    EXPECT_EQ(takeQuit(), 0);
}

// The failing write is logged with its reason, and the window is still destroyed and the quit
// posted.
TEST_F(WindowsFrontendTest, AFailingSettingsStoreStillLetsTheWindowCloseAndTheProgramQuit)
{
    LogCapture log;
    buildWindow();
    ASSERT_TRUE(pumpAll([this] { return appLoaded(); }));
    platform->failSettingsWrites("disk full");
    HWND closed = window();
    winapi::testing::userClose(closed);
    EXPECT_TRUE(log.contains("error: Failed to save window position: disk full"));
    EXPECT_FALSE(windowState(closed));
    EXPECT_EQ(takeQuit(), 0);
}

// With the close box, the window is gone and the position is saved. With quit(), the window is
// left and no position is saved. The setting is deleted so the next iteration starts without it.
TEST_F(WindowsFrontendTest, RunEndsWithZeroAfterTheCloseBoxAndAfterQuit)
{
    ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
    for (bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox);
        build();
        // A step inside the loop, once the window is up: the close box, or the icon menu's exit.
        vx7::platform::win::mainThreadDispatcherQueue().TryEnqueue([&] {
            EXPECT_TRUE(windowState(window())->visible);
            if (closeBox) {
                winapi::testing::userClose(window());
            } else {
                frontend->quit();
            }
        });
        EXPECT_EQ(application->run(), 0);
        EXPECT_EQ(window() == nullptr, closeBox);
        EXPECT_EQ(platform->settings().contains("position"), closeBox);
        application.reset();
        frontend = nullptr;
        platform->deleteSetting("position");
    }
}

// Switching always-on-top off leaves a minimised window alone. Switching it on restores the
// window, brings it to the front and makes it topmost at its earlier rectangle.
TEST_F(WindowsFrontendTest, AlwaysOnTopRestoresAMinimisedWindowOnlyWhenSwitchedOn)
{
    ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
    buildWindow();
    frontend->show();
    winapi::testing::userMinimize(window());
    ASSERT_TRUE(windowState(window())->minimized);

    frontend->setAlwaysOnTop(false);
    EXPECT_TRUE(windowState(window())->minimized);
    EXPECT_FALSE(windowState(window())->topmost);

    frontend->setAlwaysOnTop(true);
    auto state = windowState(window());
    EXPECT_FALSE(state->minimized);
    EXPECT_TRUE(state->foreground);
    EXPECT_TRUE(state->topmost);
    EXPECT_TRUE(sameRect(state->rect, RECT{100, 100, 740, 750}));
}

// The second monitor starts at x = 1920 at 144 dpi. Moved to (2000, 50), the window becomes
// 640×650 × 1.5 = 960×975.
TEST_F(WindowsFrontendTest, TakesTheRectangleTheSystemSuggestsWhenTheDpiChanges)
{
    winapi::testing::setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                                  {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 144, false}});
    ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
    buildWindow();
    EXPECT_EQ(peer().monitorRects().size(), 2u);
    frontend->show();
    winapi::testing::userMove(window(), 2000, 50);
    auto state = windowState(window());
    EXPECT_EQ(state->dpi, 144u);
    EXPECT_TRUE(sameRect(state->rect, RECT{2000, 50, 2960, 1025}));

    // A suggestion of the system's, sent directly: taken as it is.
    RECT suggested{2100, 40, 2700, 700};
    // wParam carries the new DPI in both words, and lParam points to the suggested rectangle.
    EXPECT_EQ(SendMessageW(window(), WM_DPICHANGED, (144 << 16) | 144, reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_TRUE(sameRect(windowState(window())->rect, suggested));
}

// Messages with nothing to act on return 0 and leave the rectangle unchanged. Replacing the
// monitors updates monitorRects without building a new window.
TEST_F(WindowsFrontendTest, AnswersItsMessagesItselfAndFollowsTheMonitors)
{
    ScopedWebViewFailure failure(WebViewFailure::CreateEnvironment, E_FAIL);
    buildWindow();
    const RECT before = windowState(window())->rect;
    // Timers other than the animation's, hot keys and clipboard changes without a look-up,
    // toolbar notifications of an undocked window: answered with 0, nothing moves.
    EXPECT_EQ(SendMessageW(window(), WM_TIMER, 7, 0), 0);
    EXPECT_EQ(SendMessageW(window(), WM_HOTKEY, 9, 0), 0);
    EXPECT_EQ(SendMessageW(window(), WM_CLIPBOARDUPDATE, 0, 0), 0);
    EXPECT_EQ(SendMessageW(window(), WM_USER, 99, 0), 0);
    EXPECT_TRUE(sameRect(windowState(window())->rect, before));

    // The added second monitor lies left of the primary, at negative coordinates.
    winapi::testing::setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true},
                                  {{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 96, false}});
    ASSERT_EQ(peer().monitorRects().size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(peer().monitorRects(), [](const RECT& r) { return r.left == -1280; }));
}

} // namespace
