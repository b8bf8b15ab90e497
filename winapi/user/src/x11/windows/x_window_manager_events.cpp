// The window manager's changes to the program's windows, brought back into the model as the
// messages a person's actions bring.

#include <algorithm>

#include "winapi/appbar.h"
#include "winapi/src/x11/docking/x_person_input.h"
#include "winapi/src/x11/gtk/gtk_user_action.h"
#include "winapi/src/x11/windows/x_asked_for.h"
#include "winapi/src/x11/windows/x_windows.h"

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
    case EnterNotify:
    case LeaveNotify:
        if (auto* state = find(event.xcrossing.window); state && !state->frame) {
            onCrossing(*state, event);
        } else if (auto* framed = findByFrame(event.xcrossing.window)) {
            onCrossing(*framed, event);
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
            undoUnofferedStates(*state, true);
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
                onTakeFocus(*state, static_cast<unsigned long>(event.xclient.data.l[1]));
                return true;
            }
        }
        return false;
    case FocusOut:
        if (auto* state = find(event.xfocus.window)) {
            onFocus(*state, event);
        }
        return false;
    case FocusIn:
        if (auto* state = find(event.xfocus.window)) {
            onFocus(*state, event);
            keyboardGiven(*state);
        }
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

// Whether a grab holds the keyboard that the window (or its page) had: the window manager's, for a
// resize by keys among others. Told by the grab's own notices; a focus change without a grab, or
// one away from the window while the grab lasts, ends it. Not for the pointer's notices (with the
// focus on the root window).
void XWindows::onFocus(XState& state, const XEvent& event)
{
    int detail = event.xfocus.detail;
    if (detail == NotifyPointer || detail == NotifyPointerRoot || detail == NotifyDetailNone) {
        return;
    }
    int mode = event.xfocus.mode;
    bool taken = (event.type == FocusOut && mode == NotifyGrab) || (event.type == FocusIn && mode == NotifyWhileGrabbed);
    if (taken && !state.keyboardTaken) {
        auto* input = XPersonInput::get();
        state.keysLetGoBefore = input ? input->keysLetGo() : 0;
    }
    bool resizedByKeys = state.keyboardTaken && !taken;
    state.keyboardTaken = taken;
    if (resizedByKeys) {
        placeDockedAgain(state);
    }
}

// The window manager gives the window the keyboard: straight to the page when it has one (the
// page would otherwise lose the focus to the window for a moment on every click, and its
// document see the window blur and focus again), to the window itself while it is disabled.
void XWindows::onTakeFocus(XState& state, unsigned long offered)
{
    // Until the window manager has handled the map of a window nobody asked for: it may hand a new
    // window the keyboard all the same (icewm does).
    if (state.settling) {
        return;
    }
    XErrorTrap trap;
    // The person may have gone on to another program while this one was busy: then the offer is
    // stale, and taking the keyboard would take the keys typed there. Not for a click or key there
    // before the person's last one in this program, which asked for the window (a window manager
    // may name an older time in its offer than the hot key's).
    XWin other = otherProgramsWindow(keyboardFocus());
    std::optional<uint32_t> since;
    for (auto time : {std::optional<uint32_t>(offered), lastUserActionTime()}) {
        if (time && *time != 0 && (!since || laterThan(*time, *since))) {
            since = time;
        }
    }
    if (other && since) {
        if (auto used = lastUsed(display_, other); used && laterThan(*used, *since)) {
            return;
        }
    }
    // Also where the program records no such time (xterm): a press of the person's after the
    // offer, while another program's window has the keyboard.
    if (auto* input = XPersonInput::get(); other && input && input->pressQueued()) {
        return;
    }
    XWin target = state.pageTaken && !state.shield ? state.page : state.window;
    // Now rather than at the offer's time: window managers name older times in their offers (icewm
    // the time of an earlier event, then moves the focus itself), which would make the request
    // void.
    XSetInputFocus(display_, target, RevertToParent, CurrentTime);
    XFlush(display_);
}

XWin XWindows::keyboardFocus()
{
    XWin window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    return window;
}

// The top-level window (the one the window manager manages, with WM_STATE) of the other program
// whose window this is; 0 when it is this program's or none's (the root window, the window
// manager's own).
XWin XWindows::otherProgramsWindow(XWin window)
{
    while (window != 0 && window != PointerRoot && window != root_ && !owns(window)) {
        if (wmState(window)) {
            return window;
        }
        XWin root = 0;
        XWin parent = 0;
        XWin* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    return 0;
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
        XSelectInput(display_, state.frame, StructureNotifyMask | EnterWindowMask | LeaveWindowMask);
    }
    readPointerInside(state);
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
    auto bar = dockedBar(state.handle);
    RECT docked{};
    {
        std::lock_guard lock(Desktop::instance().mutex);
        docked = clientFromOuter(*window, window->rect);
    }
    if (bar) {
        // A docked window goes by what the notice told, since whether the person resized it is
        // what held when the notice was sent: a notice handled late would otherwise take a later
        // resize for its own. Its own real notice tells only its size.
        client = reported ? *reported
                          : rectOf(state.client.left, state.client.top, event.xconfigure.width, event.xconfigure.height);
        state.told = client;
    }
    if ((state.answered && sameRect(client, *state.answered)) || sameRect(client, state.client)) {
        return;
    }
    // The person's own resize wins over what the program asked for before.
    bool byPerson = bar && resizedByPerson(state, docked, *bar, client);
    if (!byPerson && !state.pending.empty() && (serial < state.pending.back().serial || !reported)) {
        // Told before the window manager had the program's latest request, or without the
        // window's place: its answer to that request, or the frame's word, follows and tells.
        return;
    }
    if (!byPerson && state.reframing > 0) {
        // The window manager placed the window anew for its new frame: it goes back where the
        // program put it, a few times at most.
        --state.reframing;
        requestPlace(state, state.client);
        XFlush(display_);
        return;
    }
    if (!byPerson && !state.pending.empty()) {
        // The window manager placed the window elsewhere than asked.
        state.refusals = sameRect(state.refused, state.pending.back().place) ? state.refusals + 1 : 1;
        state.refused = state.pending.back().place;
    } else {
        // Moved by the person (or another program): the program may ask for any place again.
        state.refusals = 0;
        state.reframing = 0;
    }
    state.pending.clear();
    state.answered.reset();
    state.client = client;
    placePage(state);
    // A docked window takes its size from the person's resize only.
    RECT taken = client;
    if (bar) {
        RECT kept = rectOf(client.left, client.top, width(docked), height(docked));
        taken = dockedPlace(*window, *bar, byPerson ? client : kept);
    }
    RECT modelClient{taken.left - state.clipped.x, taken.top - state.clipped.y, taken.right, taken.bottom};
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
// goes back to where the program has it; the program never sees the window manager's place for it.
// True while the window is in such a state.
bool XWindows::undoUnofferedStates(XState& state, bool written)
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
    // Asked back once for each time the window manager puts it so: a window manager that keeps
    // it so, and tells of every request, would take turns with the program for ever. The states
    // are read when the notice is handled, which may be after the window manager left the state
    // and took it up again: written twice since the window asked, it is in the state anew.
    state.statesWritten += written ? 1 : 0;
    bool anew = state.statesWritten >= 2;
    bool askMaximised = maximised && (!state.unmaximising || anew);
    bool askFullScreen = fullScreen && (!state.leavingFullScreen || anew);
    state.unmaximising = maximised;
    state.leavingFullScreen = fullScreen;
    if (askMaximised || askFullScreen) {
        state.statesWritten = 0;
    }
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
