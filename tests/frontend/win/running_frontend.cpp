/*
 * Runs the real application with a WindowsFrontend on the headless desktop and lets a test act
 * from inside its message loop. runProgram builds the application and registers a message-only
 * window. It posts that window one WM_APP message whose lParam points at the steps. App::run's
 * loop delivers the message, the steps run, the session's start is awaited and a quit is posted.
 * The pump and wait helpers turn the loop and the platform's queue until the headless browser
 * shows a navigation; the rest read the browser's scripts and the main window's state.
 */
#include "running_frontend.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/frontend/win/pump_with_platform.h"
#include "tests/support/loopback_http.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/webview.h"

namespace vx7::testing {

namespace {

// Runs the steps when its message arrives.
LRESULT CALLBACK stepsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the address of runProgram's local function, which lives only until run returns, so
    // only messages posted there may reach this.
    if (message == WM_APP) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

RunningFrontendTest::RunningFrontendTest()
{
    winapi::testing::resetDesktop();
    platform->setSettingsValue("apiUrl", service.apiUrl());
    sendHttpToLoopback(*platform, service.port());
}

RunningFrontendTest::~RunningFrontendTest()
{
    endProgram();
}

int RunningFrontendTest::runProgram(const std::function<void()>& steps)
{
    // The factory keeps a raw pointer to the frontend it hands over; the application owns the
    // frontend, so the pointer is good only until endProgram.
    app.emplace(std::span<const std::string_view>{},
                [this](app::App& owner, app::session::Session& session, std::span<const std::string_view>) {
                    auto made = std::make_unique<frontend::win::WindowsFrontend>(owner, session);
                    frontend = made.get();
                    return made;
                });
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = stepsWindowProc;
    windowClass.lpszClassName = u"RunningFrontendSteps";
    RegisterClassExW(&windowClass);
    // HWND_MESSAGE gives a window with no screen presence that still receives messages posted to
    // it through the thread's loop.
    HWND stepsWindow = CreateWindowExW(0, u"RunningFrontendSteps", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       nullptr, nullptr);
    std::function<void()> all = [&] {
        steps();
        // Nothing of the session's start may be left to resume after the application is gone.
        EXPECT_TRUE(waitForApp());
        PostQuitMessage(0);
    };
    PostMessageW(stepsWindow, WM_APP, 0, reinterpret_cast<LPARAM>(&all));
    int exitCode = app->run();
    DestroyWindow(stepsWindow);
    return exitCode;
}

bool RunningFrontendTest::pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return pumpWithPlatform(*platform, condition, timeout);
}

bool RunningFrontendTest::waitForWebView()
{
    return pump([] {
        // A runtime_error from the headless view while it cannot be read counts as not yet, so the
        // pump keeps going.
        try {
            return !winapi::testing::HeadlessWebView().navigations().empty();
        } catch (const std::runtime_error&) {
            return false;
        }
    });
}

bool RunningFrontendTest::waitForApp()
{
    return pump([] {
        try {
            auto navigations = winapi::testing::HeadlessWebView().navigations();
            // waitForWebView accepts any navigation; this waits for one that is not given as HTML.
            return std::ranges::any_of(navigations, [](const auto& navigation) { return !navigation.isHtml; });
        } catch (const std::runtime_error&) {
            return false;
        }
    });
}

std::vector<std::string> RunningFrontendTest::searchScripts()
{
    std::vector<std::string> searches;
    for (auto& script : winapi::testing::HeadlessWebView().scripts()) {
        if (script.find("\"external-search\"") != std::string::npos) {
            searches.push_back(std::move(script));
        }
    }
    return searches;
}

std::size_t RunningFrontendTest::pageEvents(const std::string& name)
{
    auto scripts = winapi::testing::HeadlessWebView().scripts();
    // Only the exact dispatch text counts, so an event built with a detail or other options is not
    // counted.
    return static_cast<std::size_t>(std::ranges::count(scripts, "window.dispatchEvent(new CustomEvent('" + name + "'))"));
}

HWND RunningFrontendTest::mainWindow() const
{
    return FindWindowW(frontend::win::windowClassName.data(), nullptr);
}

bool RunningFrontendTest::mainWindowInFront() const
{
    auto state = winapi::testing::windowState(mainWindow());
    return state && state->foreground && !state->minimized;
}

bool RunningFrontendTest::mainWindowMinimized() const
{
    auto state = winapi::testing::windowState(mainWindow());
    return state && state->minimized;
}

} // namespace vx7::testing
