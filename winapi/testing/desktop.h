#pragma once

// Drives the headless desktop in tests: its monitors, what a user does with windows, other
// programs' windows, full-screen programs and toolbars, and the clock of window timers.
// The user's actions reach a window of another thread through SendMessageW.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "winapi/appbar.h"
#include "winapi/desktop.h"

// Rectangles compared and printed in test expectations.
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline void PrintTo(const RECT& rect, std::ostream* out)
{
    *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

namespace winapi::testing {

struct Monitor {
    RECT rect{};
    // The work area before application desktop toolbars take their strips (the taskbar left out).
    RECT work{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool primary = false;
};

// The default desktop: one 1920 x 1080 monitor at 96 DPI with a 40-pixel taskbar along the
// bottom (work area 1920 x 1040); CW_USEDEFAULT places windows at (100, 100); no full-screen
// program; the toolbars that addAppBar made are removed. Existing windows stay.
void resetDesktop();

// Replaces the monitors (the first marked primary is the primary one; none marked: the first)
// and sends WM_DISPLAYCHANGE to every top-level window.
void setMonitors(std::vector<Monitor> monitors);
std::vector<Monitor> monitors();
// Where CW_USEDEFAULT puts the next window's top-left corner.
void setDefaultWindowPosition(POINT topLeft);

struct WindowState {
    RECT rect{};
    RECT client{};
    DWORD style = 0;
    DWORD exStyle = 0;
    bool visible = false;
    bool minimized = false;
    bool topmost = false;
    bool active = false;
    bool foreground = false;
    UINT dpi = 0;
    // The icon the window was given with WM_SETICON (ICON_BIG); null without one.
    HICON icon = nullptr;
};
// Nothing for a window that does not exist.
std::optional<WindowState> windowState(HWND window);
// The top-level windows, the front one first (hidden ones included).
std::vector<HWND> zOrder();

// As the user would, with the mouse: each first activates the window as a click does.
// Drags the window to the rectangle: a resize keeps to the minimum tracking size of
// WM_GETMINMAXINFO, then SetWindowPos sends WM_WINDOWPOSCHANGING, which may change it.
void userMoveResize(HWND window, RECT rect);
void userMove(HWND window, int x, int y);
// The close box: WM_SYSCOMMAND with SC_CLOSE.
void userClose(HWND window);
// The minimise box: WM_SYSCOMMAND with SC_MINIMIZE.
void userMinimize(HWND window);
// A click on the window (on its taskbar button when minimised): restores and activates it.
void userActivate(HWND window);

// A top-level window of another program, made on the calling thread, shown, not active. Its
// handler answers the messages it wants; the rest go to DefWindowProcW.
class OtherProgramWindow {
public:
    using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    explicit OtherProgramWindow(RECT rect = {200, 200, 800, 600}, Handler handler = {});
    ~OtherProgramWindow();
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    HWND handle() const { return window_; }
    // The user clicks it: it becomes the foreground window, ours are deactivated.
    void activate();

private:
    HWND window_ = nullptr;
    Handler handler_;
};

// A full-screen program opens (its window, on the calling thread, becomes the foreground one) or
// closes; every toolbar gets ABN_FULLSCREENAPP with TRUE or FALSE.
void openFullScreenProgram();
void closeFullScreenProgram();

struct AppBar {
    HWND window = nullptr;
    UINT callbackMessage = 0;
    UINT edge = 0;
    RECT rect{};
};
// Another program's toolbar along the edge of the primary monitor, thickness pixels deep, made on
// the calling thread; the other bars get ABN_POSCHANGED.
HWND addAppBar(UINT edge, int thickness);
void removeAppBar(HWND bar);
// Every registered toolbar, in the order of registration.
std::vector<AppBar> appBars();

// For the scope, window timers (SetTimer) stand still: they fall due only when advance moves their
// clock on, and their WM_TIMER then waits in the queue for the next pump (one per timer however
// far the clock moved). Make it before the timers it is to drive.
class ScopedManualWindowClock {
public:
    ScopedManualWindowClock();
    ~ScopedManualWindowClock();
    ScopedManualWindowClock(const ScopedManualWindowClock&) = delete;
    ScopedManualWindowClock& operator=(const ScopedManualWindowClock&) = delete;

    void advance(std::chrono::milliseconds by);
    std::chrono::steady_clock::time_point now() const;
};

} // namespace winapi::testing
