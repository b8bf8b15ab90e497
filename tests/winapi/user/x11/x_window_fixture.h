#pragma once

// A shown top-level window of this test program on the real desktop, with a window procedure that
// records its messages and can hold the window where a docked window holds itself.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/x_session.h"
#include "windows.h"
#include "x_desktop_fixture.h"

namespace winapi::testing {

// The messages the window procedure received.
std::vector<UINT>& received();
bool receivedAny(UINT message);
// Where the window procedure holds the window, as a docked window holds itself; none: anywhere.
std::optional<RECT>& heldPlace();
// While `docked`, the window procedure keeps the window docked on the right as the program's own
// docked window does: its place and height held, its width free (a drag of its inner edge), a
// strip as wide as the window reserved after each change.
struct Sidebar {
    bool docked = false;
    bool repositioning = false;
};
Sidebar& sidebar();

bool exists(HWND window);
bool sameRect(const RECT& a, const RECT& b);

// A shown top-level window of this process on the session's display, and its X window.
class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override { setUpUnder(std::nullopt); }
    void setUpUnder(std::optional<vx7::testing::XSession::WindowManager> manager,
                    std::optional<bool> twoMonitors = std::nullopt);
    void TearDown() override;

    // The X window of our class that the window manager shows, by xdotool.
    std::string findXWindow() const;

    // Where the X window's own area is on the screen.
    RECT xClientOnScreen() const;

    std::string property(const std::string& name) const
    {
        return session->xprop({"-id", xWindow, name}).value_or("");
    }

    // Pumps until the session's display shows the property with the text in it.
    bool pumpUntilProperty(const std::string& name, const std::string& text, bool present = true);

    vx7::testing::XSession* session = nullptr;
    HWND window = nullptr;
    std::string xWindow;
};

} // namespace winapi::testing
