// A window shown without the person asking for it (x_asked_for.h) comes to the screen without the
// keyboard and asks for attention instead.

#include "winapi/src/x11/windows/x_asked_for.h"
#include "winapi/src/x11/windows/x_attention.h"
#include "winapi/src/x11/windows/x_window_manager_sync.h"
#include "winapi/src/x11/windows/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

void XWindows::map(XState& state, bool minimized)
{
    // A minimised window takes no keyboard and asks for nothing.
    bool asked = minimized || personAskedFor(ShownWindow::program);
    XWMHints* hints = XAllocWMHints();
    hints->flags = StateHint | InputHint | (asked ? 0 : XUrgencyHint);
    // The window manager asks the window to take the keyboard (see onTakeFocus).
    hints->input = False;
    hints->initial_state = minimized ? IconicState : NormalState;
    XSetWMHints(display_, state.window, hints);
    XFree(hints);
    if (asked) {
        XDeleteProperty(display_, state.window, atom("_NET_WM_USER_TIME"));
        XMapWindow(display_, state.window);
        return;
    }
    // A user time of 0: the window manager is not to give the window the keyboard.
    long never = 0;
    XChangeProperty(display_, state.window, atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&never), 1);
    XMapWindow(display_, state.window);
    state.settling = true;
    state.askingForAttention = true;
    XWindowManagerSync::get()->after([this, handle = state.handle] {
        auto* settled = find(handle);
        if (!settled || !settled->settling) {
            return;
        }
        settled->settling = false;
        if (settled->mapped && settled->askingForAttention) {
            askForAttention(settled->window);
        }
        // The program showed it active; the window manager's word holds.
        onActiveWindow();
    });
}

void XWindows::keyboardGiven(XState& state)
{
    if (!state.askingForAttention || state.settling) {
        return;
    }
    state.askingForAttention = false;
    XWMHints* hints = XGetWMHints(display_, state.window);
    if (hints) {
        hints->flags &= ~XUrgencyHint;
        XSetWMHints(display_, state.window, hints);
        XFree(hints);
    }
    attentionGiven(state.window);
}

} // namespace winapi::detail
