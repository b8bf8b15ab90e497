#pragma once

// The real desktop of this test program: one virtual display with a window manager for the
// whole program, because the stand-in opens its display once per process.

#include <gtest/gtest.h>

#include "tests/support/x_session.h"

namespace winapi::testing {

// The program's session, started on first use and chosen as the stand-in's desktop; null (with
// the reason) when Xvfb or openbox is missing.
vx7::testing::XSession* xSession(std::string* whyNot = nullptr);

// Skips the test when the session cannot run here.
#define REQUIRE_X_SESSION()                                                   \
    do {                                                                      \
        std::string whyNot;                                                   \
        if (!::winapi::testing::xSession(&whyNot)) {                          \
            GTEST_SKIP() << whyNot;                                           \
        }                                                                     \
    } while (false)

} // namespace winapi::testing
