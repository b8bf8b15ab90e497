#pragma once

// The real desktop of this test program: one virtual display with a window manager for the
// whole program, because the stand-in opens its display once per process.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/x_session.h"

namespace winapi::testing {

// The program's session, started on first use with the window manager asked for (the tests'
// default one when none is) and chosen as the stand-in's desktop: a screen 2560 by 800, split into
// two monitors unless one is asked for, the right one primary unless the left one is asked for.
// xfwm4 has one monitor unless two are asked for, which it is shown on the dummy Xorg server's two
// outputs (see x_session.h). The server offers the X-Resource extension unless a server without
// it is asked for, and runs in this program's pid namespace unless one of its own is asked for.
// Null (with the reason) when the server or the window manager is missing, or when the session
// already runs another window manager, has other monitors or another server (CTest runs each test
// in a process of its own).
vx7::testing::XSession* xSession(std::string* whyNot = nullptr,
                                 std::optional<vx7::testing::XSession::WindowManager> manager = std::nullopt,
                                 std::optional<bool> twoMonitors = std::nullopt,
                                 std::optional<bool> primaryOnTheLeft = std::nullopt,
                                 std::optional<bool> resourceExtension = std::nullopt,
                                 std::optional<bool> ownProcessIds = std::nullopt);

// Skips the test when the session cannot run here.
#define REQUIRE_X_SESSION(...)                                                \
    do {                                                                      \
        std::string whyNot;                                                   \
        if (!::winapi::testing::xSession(&whyNot __VA_OPT__(, ) __VA_ARGS__)) { \
            GTEST_SKIP() << whyNot;                                           \
        }                                                                     \
    } while (false)

} // namespace winapi::testing
