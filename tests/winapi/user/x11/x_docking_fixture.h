#pragma once

// The tests' window docked at the right edge of the screen as a desktop toolbar, and what the
// screen shows of it, read through the session's own connection.

#include <string>
#include <vector>

#include "tests/support/x_actions.h"
#include "x_window_fixture.h"

namespace winapi::testing {

// A desktop toolbar 300 pixels wide placed at the right edge of the area; its data, for removal.
APPBARDATA placeToolbarOnTheRight(HWND window, const RECT& area);

using vx7::testing::numbers;

class XDockingTest : public XWindowTest {
protected:
    struct Docked {
        RECT screen{};
        APPBARDATA data{};
        RECT docked{};  // the model's place
        RECT inStrip{}; // the client area on the screen
    };
    // Docks the window at the screen's right edge and waits until it stands in its strip.
    void dockOnTheRight(Docked& dock);
    unsigned long xId() const { return std::stoul(xWindow); }
};

} // namespace winapi::testing
