#pragma once

// The stand-in's top-level windows mirrored into X windows (see x_desktop.h): one object on the
// desktop's thread that keeps what each X window last showed. Its members lie in four files by
// concern: x_windows.cpp (the windows and their properties), x_window_manager_events.cpp (the
// window manager's changes coming back), x_unasked_windows.cpp (a window shown without the
// person asking for it), x_page.cpp (the browser's page taken into a window) and
// ../docking/x_docking.cpp (the strips that docked windows reserve). Xlib's headers stay out of
// here: its window and atom ids are XIDs (unsigned long).

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "winapi/src/desktop_model.h"
#include "winapi/src/x11/x_display.h"

namespace winapi::detail {

using XWin = unsigned long;
using XAtom = unsigned long;

// What was last applied to (or last seen on) the X side of a window, so that a change is sent
// once and the window manager's own changes are not echoed back.
struct XState {
    XWin window = 0;
    HWND handle = nullptr;
    RECT client{};
    bool placed = false;
    // How far the X window lies inside the model's client area: a window without a frame that
    // reaches beyond the screen (a strip collapsed against its edge) shows only its part on the
    // screen, since window managers keep windows from lying beyond it.
    POINT clipped{};
    bool mapped = false;
    bool iconic = false;
    // Maximised by the window manager without a maximise box, or made full screen while docked,
    // and asked back; how often the window manager wrote the window's states since.
    bool unmaximising = false;
    bool leavingFullScreen = false;
    int statesWritten = 0;
    // The window's keyboard taken by a grab (the window manager's), and how many keys had been
    // let go then (see XPersonInput).
    bool keyboardTaken = false;
    unsigned long keysLetGoBefore = 0;
    // Where the window manager's notices so far have a docked window stand (its answers to the
    // program's requests included, which it may pass over).
    RECT told{};
    // The pointer lies on the window or its frame, as the crossing events so far tell; and did
    // when the buttons held now were pressed.
    bool pointerInside = false;
    bool pressedOnWindow = false;
    bool above = false;
    // Shown without the person asking for it: the window takes no keyboard until the window
    // manager has handled its map, and asks for attention until it has the keyboard.
    bool settling = false;
    bool askingForAttention = false;
    std::optional<RECT> strut;
    // What the frame hints (x_windows.cpp) last told the window manager.
    struct FrameHints {
        DWORD style = 0;
        bool docked = false;
        UINT dpi = 0;
        LONG dockedHeight = 0;
        LONG dockedWidest = 0;
        bool operator==(const FrameHints&) const = default;
    };
    std::optional<FrameHints> frameHints;
    // After a change of the frame, the window manager's answers (it may move the window as the
    // frame comes or goes) until the window stands where the program put it: not the person's.
    // The same after the window asked to leave a state the window manager put it in.
    int reframing = 0;
    // The places asked for that the window manager has not answered yet: its answers come later
    // than the program's next requests (an animation asks every few milliseconds), and are not
    // the person's moves. Each with the serial number of its request, to tell what the window
    // manager said before it had the request from what it said after.
    struct Request {
        RECT place{};
        unsigned long serial = 0;
    };
    std::vector<Request> pending;
    // The last of them answered: the window manager may tell an answer twice.
    std::optional<RECT> answered;
    // A place the window manager answered with another one, and how often in a row: asked again
    // only once more, so that the program and the window manager do not take turns for ever.
    RECT refused{};
    int refusals = 0;
    // The window manager's outermost window around ours (its frame), whose moves we follow too:
    // not every window manager tells a window of a move it finishes on its own.
    XWin frame = 0;
    // While the window is disabled (a modal dialog of its is open), an input-only window over
    // its whole area takes the person's clicks, which would otherwise reach the page.
    XWin shield = 0;
    // The page embedded in the window.
    std::string pageClass;
    XWin page = 0;
    // The page's window is ours once the window manager has let it go.
    bool pageTaken = false;
    RECT pageBounds{};
    unsigned int pageSearch = 0;
};

class XWindows {
public:
    static XWindows* get();

    void created(HWND handle);
    void changed(HWND handle);
    void activated(HWND handle);
    void destroyed(HWND handle);
    void appBarsChanged();
    bool frameBounds(HWND handle, RECT& bounds);
    void embedPage(HWND parent, const std::string& windowClass, const RECT& bounds);
    void setPageBounds(HWND parent, const RECT& bounds);
    void focusPage(HWND parent);
    XWin windowOf(HWND handle);
    // Whether the X window is one of the program's windows.
    bool owns(XWin window);

private:
    XWindows();
    XAtom atom(const char* name);
    XState* find(HWND handle);
    XState* find(XWin window);
    XState* findByFrame(XWin frame);

    // The windows and their properties.
    void apply(XState& state);
    void applyGeometry(XState& state, const Window& window);
    void requestPlace(XState& state, const RECT& client);
    void applyShow(XState& state, const Window& window);
    void applyAbove(XState& state, bool above);
    void applyFrame(XState& state, const Window& window);
    void applyEnabled(XState& state, const Window& window);
    void setProperties(XState& state, const Window& window);
    void sendState(XWin window, long action, const char* property, const char* second = nullptr);
    RECT clientOnScreen(XWin window);

    // A window shown without the person asking for it.
    void map(XState& state, bool minimized);
    void keyboardGiven(XState& state);

    std::optional<long> wmState(XWin window);

    // The window manager's changes.
    bool onEvent(XEvent& event);
    void watchFrame(XState& state);
    void onConfigure(XState& state, const XEvent& event);
    std::optional<RECT> reportedPlace(const XState& state, const XEvent& event, const RECT& now);
    bool takeAnswer(XState& state, const RECT& place, unsigned long serial);
    void onWmState(XState& state);
    void onFocus(XState& state, const XEvent& event);
    // `written`: the window manager has just written the window's states.
    bool undoUnofferedStates(XState& state, bool written = false);
    bool offered(const XState& state, DWORD box);
    void onTakeFocus(XState& state, unsigned long offered);
    // The window with the X input focus.
    XWin keyboardFocus();
    XWin otherProgramsWindow(XWin window);
    // The keyboard from the window on to its page, while the window has it and is enabled.
    void passFocusToPage(XState& state);
    void onActiveWindow();

    // The page.
    void placePage(XState& state);
    bool searchPage(HWND parent);

    // Docking.
    bool docked(HWND handle) const;
    std::optional<AppBarRecord> dockedBar(HWND handle) const;
    bool resizedByPerson(const XState& state, const RECT& docked, const AppBarRecord& bar, const RECT& client);
    RECT dockedPlace(const Window& window, const AppBarRecord& bar, const RECT& client);
    LONG widestStrip(const AppBarRecord& bar);
    void placeDockedAgain(XState& state);
    void onCrossing(XState& state, const XEvent& event);
    void readPointerInside(XState& state);
    void applyStrut(XState& state);
    std::optional<std::array<long, 12>> strutOf(const AppBarRecord& bar);

    Display* display_;
    XWin root_;
    std::map<HWND, XState> states_;
    bool fromDesktop_ = false;
    bool fullScreenShown_ = false;
};

// Helpers of the files of XWindows.
namespace x11 {

RECT rectOf(LONG x, LONG y, LONG width, LONG height);
bool sameRect(const RECT& a, const RECT& b);
LONG width(const RECT& rect);
LONG height(const RECT& rect);
// The client area of the model's outer rectangle on the screen, and back.
RECT clientFromOuter(const Window& window, const RECT& outer);
RECT outerFromClient(const Window& window, const RECT& client);
// A property of 32-bit items (CARDINAL, WINDOW, ATOM ...), or nothing when it is missing or of
// another type.
std::optional<std::vector<long>> cardinals(Display* display, XWin window, XAtom property, XAtom type, long count);
// The class part of WM_CLASS, or empty.
std::string classOf(Display* display, XWin window);

} // namespace x11

} // namespace winapi::detail
