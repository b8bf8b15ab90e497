#pragma once

// A person at the virtual display, acting from a thread of its own while the test's thread runs
// a modal loop (a dialog, a message box, a popup menu) or pumps.

#include <functional>
#include <string>
#include <thread>

#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"
#include "winapi/window.h"
#include "x_desktop_fixture.h"

namespace winapi::testing {

using vx7::testing::clickWindow;
using vx7::testing::pressKeys;
using vx7::testing::selectionText;
using vx7::testing::waitForKeyboardGrab;

class XPerson {
public:
    // Starts `actions` at once; the destructor waits for them to end.
    explicit XPerson(std::function<void(vx7::testing::XSession&)> actions);
    ~XPerson();
    // Waits for the actions to end: what they wrote may be read after it (the modal call's return
    // does not order it for ThreadSanitizer).
    void join();
    XPerson(const XPerson&) = delete;
    XPerson& operator=(const XPerson&) = delete;

private:
    std::thread thread_;
};

// A hidden window of a class of its own with the procedure, as the tests' windows are.
HWND makeTestWindow(const char16_t* className, WNDPROC procedure);

// A visible window titled exactly `title`; empty when none came.
std::string waitForTitle(vx7::testing::XSession& session, const std::string& title);
// A picture of the whole screen in the tests' output folder.
void takeScreenshot(vx7::testing::XSession& session, const std::string& name);

} // namespace winapi::testing
