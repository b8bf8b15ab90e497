#pragma once

// What a person does at a virtual display, through xdotool and the session's own connection.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/x_session.h"

namespace vx7::testing {

// Waits (up to ten seconds) for a visible window whose title matches the regular expression; its
// id, empty when none came.
std::string waitForWindow(XSession& session, const std::string& titlePattern);
// The same for a window whose class matches.
std::string waitForWindowOfClass(XSession& session, const std::string& classPattern);
// The same for a window of the process (its _NET_WM_PID).
std::string waitForWindowOfProcess(XSession& session, int process);
// Asks the window manager to activate the window until it is the active one (xfwm4 passes over
// the first request after a program's embedded browser took the keyboard); false at the deadline.
bool activateWindow(XSession& session, const std::string& window);
// Gives the window the keyboard as a person does: in front, then a click into it (whose time the
// window manager sees, unlike a request's); false unless it then is the active window and has the
// X input focus before the deadline.
bool clickIntoWindow(XSession& session, const std::string& window);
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
// How a drag's steps move the pointer: by how far, as a mouse reports, or to where, as a tablet, a
// virtual machine's pointer or a remote desktop puts it (xdotool places the pointer there, which
// the server reports as no device's motion).
enum class Motion { relative, absolute };
// Presses the left button at the point (a window's title bar), moves by dx, dy in two steps and
// lets go, as a person drags a window, each step once the window manager has handled the one
// before; the window manager may follow or refuse.
void dragFrom(XSession& session, int x, int y, int dx, int dy, Motion motion = Motion::relative);
// The window that has the focus, as xdotool names it.
std::string activeWindow(XSession& session);
// The top-level window that has the X input focus (the keys typed go to it or to a window inside
// it), as xdotool names it.
std::string keyboardWindow(XSession& session);
// The text a selection ("PRIMARY", "CLIPBOARD") offers, asked for through the session's own
// connection; empty when it has no owner or the owner gave no text in time.
std::string selectionText(XSession& session, const char* selection);
// Counts the times programs take a selection ("PRIMARY", "CLIPBOARD"), as XFixes tells the
// session's connection from the object's making on: also a program taking it anew for a new
// highlight, which reading the selection's text cannot tell from the old one.
class SelectionTakings {
public:
    SelectionTakings(XSession& session, const char* selection);
    ~SelectionTakings();
    SelectionTakings(const SelectionTakings&) = delete;
    SelectionTakings& operator=(const SelectionTakings&) = delete;
    // The times so far.
    int count();

private:
    XSession& session_;
    unsigned long selection_;
    int events_ = 0;
    int count_ = 0;
};
// Whether the window asks for attention, as a window that came without the keyboard does: it is
// urgent (WM_HINTS) and its state says _NET_WM_STATE_DEMANDS_ATTENTION.
bool asksForAttention(XSession& session, const std::string& window);
// A property of 32-bit items of an X window (of the type named: CARDINAL, ATOM, WM_STATE ...), as
// the session's connection reads it; empty without one.
std::vector<long> numbers(XSession& session, unsigned long window, const char* name, long count,
                          const char* type = "CARDINAL");
// A picture of the whole screen.
void screenshot(XSession& session, const std::filesystem::path& file);

} // namespace vx7::testing
