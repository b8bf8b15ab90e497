#pragma once

// The program's main window running on the headless desktop: the application object with a real
// session over the fake service, its WindowsFrontend and message loop. A test's steps run inside
// that loop, as the user's actions do.

#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "src/app/app.h"
#include "src/frontend/win/windows_frontend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/keyboard.h"
#include "winapi/testing/notification_area.h"

namespace vx7::testing {

class RunningFrontendTest : public ::testing::Test {
protected:
    RunningFrontendTest();
    ~RunningFrontendTest() override;

    // Makes the application, runs it, and calls `steps` once from inside its message loop, when
    // the window, the hot keys and the icon exist. Unless the steps end the program, it is ended
    // by a quit after them. Returns the exit code of the loop.
    int runProgram(const std::function<void()>& steps);
    // Ends the application object (the frontend's destruction with it).
    void endProgram() { app.reset(); }

    // Pumps the window loop and the platform's main-thread queue until the condition holds.
    bool pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the browser control exists and has shown its first page.
    bool waitForWebView();
    // Waits until the session has started and the page of the web application is loaded.
    bool waitForApp();
    // The "external-search" events the page was given so far (the session's own events left out).
    std::vector<std::string> searchScripts();
    // How many page events of that name (such as "show-search") the page was given so far.
    std::size_t pageEvents(const std::string& name);

    HWND mainWindow() const;
    bool mainWindowInFront() const;
    bool mainWindowMinimized() const;

    TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    ScopedFakePlatform platform;
    FakeService service;
    winapi::testing::ScopedKeyboard keyboard;
    winapi::testing::ScopedNotificationArea notificationArea;
    LogCapture log;
    std::optional<app::App> app;
    frontend::win::WindowsFrontend* frontend = nullptr;
};

} // namespace vx7::testing
