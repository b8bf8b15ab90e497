#include "winapi/src/x11/windows/x_attention.h"

#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

namespace {

void changeDemandsAttention(unsigned long window, long action)
{
    Display* display = xDisplay();
    if (!display) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False));
    // From an application.
    event.xclient.data.l[3] = 1;
    XErrorTrap trap;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    if (action == 1) {
        // Window managers that keep a window which does not get the keyboard below the one that has
        // it (icewm) raise it on its own request.
        XRaiseWindow(display, window);
    }
    XFlush(display);
}

} // namespace

void askForAttention(unsigned long window)
{
    changeDemandsAttention(window, 1);
}

void attentionGiven(unsigned long window)
{
    changeDemandsAttention(window, 0);
}

} // namespace winapi::detail
