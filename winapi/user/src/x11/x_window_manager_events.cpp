// The window manager's changes to the program's windows, brought back into the model as the
// messages a person's actions bring.

#include <algorithm>

#include "winapi/appbar.h"
#include "winapi/src/x11/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

using namespace x11;

bool XWindows::onEvent(XEvent& event)
{
    switch (event.type) {
    case ConfigureNotify:
        if (auto* state = find(event.xconfigure.window)) {
            onConfigure(*state, event);
        } else if (auto* framed = findByFrame(event.xconfigure.window)) {
            onConfigure(*framed, event);
        }
        return false;
    case ReparentNotify:
        if (auto* state = find(event.xreparent.window)) {
            watchFrame(*state);
        }
        return false;
    case PropertyNotify:
        if (event.xproperty.window == root_ && event.xproperty.atom == atom("_NET_ACTIVE_WINDOW")) {
            onActiveWindow();
        } else if (auto* state = find(event.xproperty.window); state && event.xproperty.atom == atom("WM_STATE")) {
            onWmState(*state);
        } else if (state && event.xproperty.atom == atom("_NET_WM_STATE")) {
            undoUnofferedStates(*state);
        }
        return false;
    case ClientMessage:
        if (auto* state = find(event.xclient.window); state && event.xclient.message_type == atom("WM_PROTOCOLS")) {
            auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == atom("WM_DELETE_WINDOW")) {
                // The window manager's close button, as the system's close button.
                SendMessageW(state->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            if (protocol == atom("WM_TAKE_FOCUS")) {
                onTakeFocus(*state);
                return true;
            }
        }
        return false;
    case FocusIn:
        // The keyboard goes on to the page when the window itself got it (passFocusToPage also
        // leaves a disabled window, with a modal dialog open, alone). Not for a grab's notices:
        // a hot key's grab in another program, or the end of the window manager's Alt+Tab grab,
        // which gives the focus to the next program right after; nor because the pointer lies
        // over the window while the keyboard's focus is the root window.
        if (auto* state = find(event.xfocus.window);
            state && (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed)
            && (event.xfocus.detail == NotifyAncestor || event.xfocus.detail == NotifyNonlinear
                || event.xfocus.detail == NotifyInferior)) {
            passFocusToPage(*state);
        }
        return false;
    default:
        return false;
    }
}

// The window manager gives the window the keyboard: straight to the page when it has one (the
// page would otherwise lose the focus to the window for a moment on every click, and its
// document see the window blur and focus again), to the window itself while it is disabled.
void XWindows::onTakeFocus(XState& state)
{
    XErrorTrap trap;
    XWin target = state.pageTaken && !state.shield ? state.page : state.window;
    // Now rather than at the message's time: some window managers (icewm) move the focus
    // themselves after the time they name, which would make the request void.
    XSetInputFocus(display_, target, RevertToParent, CurrentTime);
    XFlush(display_);
}

// The window manager framed the window (or took the frame away).
void XWindows::watchFrame(XState& state)
{
    XErrorTrap trap;
    XWin frame = state.window;
    for (;;) {
        XWin rootReturn = 0;
        XWin parent = 0;
        XWin* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, frame, &rootReturn, &parent, &children, &count)) {
            return;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root_ || parent == 0) {
            break;
        }
        frame = parent;
    }
    state.frame = frame == state.window ? 0 : frame;
    if (state.frame) {
        XSelectInput(display_, state.frame, StructureNotifyMask);
    }
}

// The window manager moved or sized the window: the model learns it after the fact, with the
// messages a move by the person brings. A correction by the window procedure (keeping the window
// on the screen, holding a docked window) goes back to the screen.
//
// The window's place now decides what is done; the event's own word decides whose the change was.
// The window manager tells of a move after it made it, and the program may have asked for another
// place in between: what it told before it had that request is no answer to it, and an answer
// read only after the window moved on is still an answer. Taken for the window manager refusing
// the place, either would soon make the program stop asking for it.
void XWindows::onConfigure(XState& state, const XEvent& event)
{
    auto window = WindowTable::instance().find(state.handle);
    if (!window || (window->style & WS_MINIMIZE) || !state.mapped || undoUnofferedStates(state)) {
        return;
    }
    RECT client = clientOnScreen(state.window);
    unsigned long serial = event.xconfigure.serial;
    auto reported = reportedPlace(state, event, client);
    // An answer to a request of ours: the event tells a place asked for, or the window stands at one.
    if (!reported || !takeAnswer(state, *reported, serial)) {
        takeAnswer(state, client, NextRequest(display_));
    }
    if ((state.answered && sameRect(client, *state.answered)) || sameRect(client, state.client)) {
        return;
    }
    if (!state.pending.empty() && (serial < state.pending.back().serial || !reported)) {
        // Told before the window manager had the program's latest request, or without the
        // window's place: its answer to that request, or the frame's word, follows and tells.
        return;
    }
    if (state.reframing > 0) {
        // The window manager placed the window anew for its new frame: it goes back where the
        // program put it, a few times at most.
        --state.reframing;
        requestPlace(state, state.client);
        XFlush(display_);
        return;
    }
    if (!state.pending.empty()) {
        // The window manager placed the window elsewhere than asked.
        state.refusals = sameRect(state.refused, state.pending.back().place) ? state.refusals + 1 : 1;
        state.refused = state.pending.back().place;
        state.pending.clear();
    } else {
        // Moved by the person (or another program): the program may ask for any place again.
        state.refusals = 0;
    }
    state.answered.reset();
    state.client = client;
    placePage(state);
    RECT modelClient{client.left - state.clipped.x, client.top - state.clipped.y, client.right, client.bottom};
    RECT outer = outerFromClient(*window, modelClient);
    fromDesktop_ = true;
    SetWindowPos(state.handle, nullptr, outer.left, outer.top, width(outer), height(outer),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    fromDesktop_ = false;
    if (auto* again = find(state.handle)) {
        apply(*again);
        XFlush(display_);
    }
}

// Where the event says the window's own area was when it was sent: the window manager's
// synthetic notices, and a window without a frame, say it in the root's coordinates; the frame's
// say where the frame was, with the window in it as it lies there now. A framed window's own
// real notice says only where it lies in the frame: nothing then.
std::optional<RECT> XWindows::reportedPlace(const XState& state, const XEvent& event, const RECT& now)
{
    const XConfigureEvent& configure = event.xconfigure;
    if (configure.window == state.window) {
        if (!configure.send_event && state.frame) {
            return std::nullopt;
        }
        return rectOf(configure.x + configure.border_width, configure.y + configure.border_width, configure.width,
                      configure.height);
    }
    XErrorTrap trap;
    XWindowAttributes frame{};
    int x = 0;
    int y = 0;
    XWin child = 0;
    if (!XGetWindowAttributes(display_, state.frame, &frame)
        || !XTranslateCoordinates(display_, state.window, state.frame, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return rectOf(configure.x + configure.border_width + x, configure.y + configure.border_width + y,
                  configure.width - (frame.width - width(now)), configure.height - (frame.height - height(now)));
}

// The window manager's answer to a request of ours (and to the ones before it), when `place` is
// the one asked for by a request the server had taken by `serial`.
bool XWindows::takeAnswer(XState& state, const RECT& place, unsigned long serial)
{
    auto answered = std::ranges::find_if(state.pending, [&](const XState::Request& asked) {
        return asked.serial <= serial && sameRect(asked.place, place);
    });
    if (answered == state.pending.end()) {
        return false;
    }
    if (answered + 1 == state.pending.end()) {
        state.refusals = 0;
        state.reframing = 0;
    }
    state.answered = answered->place;
    state.pending.erase(state.pending.begin(), answered + 1);
    return true;
}

void XWindows::onWmState(XState& state)
{
    auto value = wmState(state.window);
    if (!value) {
        return;
    }
    bool iconic = *value == IconicState;
    if (iconic == state.iconic || !state.mapped) {
        return;
    }
    if (iconic && !offered(state, WS_MINIMIZEBOX)) {
        // Minimised by a window manager that offers it whatever the window's hints say (a docked
        // window has no minimise box): it comes back at once, and the program never sees it gone.
        XMapWindow(display_, state.window);
        XFlush(display_);
        return;
    }
    state.iconic = iconic;
    HWND handle = state.handle;
    fromDesktop_ = true;
    ShowWindow(handle, iconic ? SW_MINIMIZE : SW_RESTORE);
    fromDesktop_ = false;
    if (auto* again = find(handle)) {
        apply(*again);
        XFlush(display_);
    }
}

// Maximised by a window manager that offers it whatever the window's hints say (a docked window
// has no maximise box), or made full screen while docked (a taskbar's menu, a desktop's key,
// another program's request): the window asks to leave the state, as EWMH has a client do, and
// goes back to where the program has it; the program never sees the window manager's place for it
// (a docked window would take its width for the strip's). True while the window is in such a state.
bool XWindows::undoUnofferedStates(XState& state)
{
    bool maximisable = offered(state, WS_MAXIMIZEBOX);
    bool isDocked = docked(state.handle);
    std::optional<std::vector<long>> states;
    if (!maximisable || isDocked) {
        states = cardinals(display_, state.window, atom("_NET_WM_STATE"), XA_ATOM, 32);
    }
    auto has = [&](const char* name) {
        return states && std::ranges::count(*states, static_cast<long>(atom(name))) > 0;
    };
    bool maximised = !maximisable && (has("_NET_WM_STATE_MAXIMIZED_VERT") || has("_NET_WM_STATE_MAXIMIZED_HORZ"));
    bool fullScreen = isDocked && has("_NET_WM_STATE_FULLSCREEN");
    // Each asked back once: a window manager that keeps it so, and tells of every request, would
    // take turns with the program for ever.
    bool askMaximised = maximised && !state.unmaximising;
    bool askFullScreen = fullScreen && !state.leavingFullScreen;
    state.unmaximising = maximised;
    state.leavingFullScreen = fullScreen;
    if (askMaximised) {
        sendState(state.window, 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    if (askFullScreen) {
        sendState(state.window, 0, "_NET_WM_STATE_FULLSCREEN");
    }
    if (askMaximised || askFullScreen) {
        // Its moves into that state may still come after the state is gone (the window manager
        // left it at once), and are not the person's either.
        state.reframing = 3;
        requestPlace(state, state.client);
        XFlush(display_);
    }
    return maximised || fullScreen;
}

bool XWindows::offered(const XState& state, DWORD box)
{
    auto window = WindowTable::instance().find(state.handle);
    std::lock_guard lock(Desktop::instance().mutex);
    return !window || (window->style & box);
}

void XWindows::onActiveWindow()
{
    auto values = cardinals(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 1);
    XWin active = values && !values->empty() ? static_cast<XWin>(values->front()) : 0;
    auto* state = active ? find(active) : nullptr;
    HWND handle = state ? state->handle : nullptr;
    // The window manager's word holds: after a request of ours it may name the earlier window for
    // a moment, and then ours.
    if (GetForegroundWindow() != handle) {
        fromDesktop_ = true;
        activateWindow(handle);
        fromDesktop_ = false;
    }
    // A full-screen program in front: the bars step back, as the system tells them.
    bool fullScreen = false;
    if (active && !state) {
        XErrorTrap trap;
        auto states = cardinals(display_, active, atom("_NET_WM_STATE"), XA_ATOM, 32);
        fullScreen = states && std::ranges::count(*states, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"))) > 0;
    }
    if (fullScreen != fullScreenShown_) {
        fullScreenShown_ = fullScreen;
        std::vector<AppBarRecord> bars;
        {
            auto& desktop = Desktop::instance();
            std::lock_guard lock(desktop.mutex);
            bars = desktop.appBars;
        }
        for (const auto& bar : bars) {
            notifyWindow(bar.window, bar.callbackMessage, ABN_FULLSCREENAPP, fullScreen);
        }
    }
}

} // namespace winapi::detail
