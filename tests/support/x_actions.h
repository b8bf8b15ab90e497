#pragma once

// What a person does at a virtual display, through xdotool and the session's own connection.

#include <filesystem>
#include <string>

#include "tests/support/x_session.h"

namespace vx7::testing {

// Waits (up to ten seconds) for a visible window whose title matches the regular expression; its
// id, empty when none came.
std::string waitForWindow(XSession& session, const std::string& titlePattern);
// The same for a window whose class matches.
std::string waitForWindowOfClass(XSession& session, const std::string& classPattern);
// Asks the window manager to activate the window until it is the active one (xfwm4 passes over
// the first request after a program's embedded browser took the keyboard); false at the deadline.
bool activateWindow(XSession& session, const std::string& window);
// Activates the window and types the keys (xdotool's names, such as "Return" or "alt+F4").
void pressKeys(XSession& session, const std::string& window, const std::string& keys);
// Where a window is on the screen and how big, as xwininfo says (also for a window embedded in
// another program's); all 0 when it cannot say.
struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowBox windowBox(XSession& session, const std::string& window);
// Clicks the middle of the window with the mouse button (1 left, 3 right).
void clickWindow(XSession& session, const std::string& window, int button);
// The window manager's close button: asks the window to close (WM_DELETE_WINDOW), as a window
// manager does.
void closeByWindowManager(XSession& session, const std::string& window);
// Asks the window manager to add one or two states (_NET_WM_STATE_MAXIMIZED_VERT ...) to the
// window's, as a taskbar or pager asks.
void addWindowState(XSession& session, const std::string& window, const char* state, const char* second = nullptr);
// Asks it to take them away again.
void removeWindowState(XSession& session, const std::string& window, const char* state, const char* second = nullptr);
// Asks the window manager to minimise the window (WM_CHANGE_STATE), as a taskbar asks.
void askToMinimise(XSession& session, const std::string& window);
// Asks it to activate the window (_NET_ACTIVE_WINDOW, as a pager), which also brings a minimised
// one back; returns at once.
void askToActivate(XSession& session, const std::string& window);
// Waits until some program holds the keyboard (an open popup menu does); false at the deadline.
bool waitForKeyboardGrab(XSession& session);
// Presses the left button at the point (a window's title bar), moves by dx, dy in two steps and
// lets go, as a person drags a window, each step once the window manager has handled the one
// before; the window manager may follow or refuse.
void dragFrom(XSession& session, int x, int y, int dx, int dy);
// The window that has the focus, as xdotool names it.
std::string activeWindow(XSession& session);
// The text a selection ("PRIMARY", "CLIPBOARD") offers, asked for through the session's own
// connection; empty when it has no owner or the owner gave no text in time.
std::string selectionText(XSession& session, const char* selection);
// A picture of the whole screen.
void screenshot(XSession& session, const std::filesystem::path& file);

} // namespace vx7::testing
