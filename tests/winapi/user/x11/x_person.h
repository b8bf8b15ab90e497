#pragma once

// A person at the virtual display, acting through xdotool from a thread of its own while the
// test's thread runs a modal loop (a dialog, a message box, a popup menu) or pumps.

#include <functional>
#include <string>
#include <thread>

#include "tests/support/x_session.h"
#include "x_desktop_fixture.h"

namespace winapi::testing {

class XPerson {
public:
    // Starts `actions` at once; the destructor waits for them to end.
    explicit XPerson(std::function<void(vx7::testing::XSession&)> actions);
    ~XPerson();
    XPerson(const XPerson&) = delete;
    XPerson& operator=(const XPerson&) = delete;

private:
    std::thread thread_;
};

// Waits (up to xdotool's run time-out) for a visible window whose title is exactly `title`; its
// id, empty when none came.
std::string waitForWindow(vx7::testing::XSession& session, const std::string& title);
// Activates the window and types the keys (xdotool's names, such as "Return" or "alt+F4").
void pressKeys(vx7::testing::XSession& session, const std::string& window, const std::string& keys);
// Waits until some program holds the keyboard (an open popup menu does); false at the deadline.
bool waitForKeyboardGrab(vx7::testing::XSession& session);
// Clicks the middle of the window with the mouse button (1 left, 3 right).
void clickWindow(vx7::testing::XSession& session, const std::string& window, int button);
// A picture of the whole screen in the tests' output folder.
void screenshot(vx7::testing::XSession& session, const std::string& name);

} // namespace winapi::testing
