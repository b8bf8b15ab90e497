#pragma once

// A GTK window of a dialog or message box that belongs to its owner's window: transient for the
// owner's X window (the window manager keeps it above the owner and shows it with it), marked
// modal, above other windows too while the owner stays on top, and centred on the owner; how it
// comes to the screen; and its end (a popup menu's too), which takes it off the screen at once.

#include "winapi/window.h"

typedef struct _GtkWidget GtkWidget;

namespace winapi::detail {

// Before the window is shown. Without an owner (or one the screen does not show), the window is
// centred on the screen.
void belongToOwner(GtkWidget* window, HWND owner);

// Shows the window. While the person's click or key is being answered (gtk_user_action.h), the
// window takes the keyboard, also from another program in front: its first user time is that
// action's (_NET_WM_USER_TIME), and once it is on the screen the window manager is asked to
// activate it with that time (_NET_ACTIVE_WINDOW from an application), since some window managers
// (icewm) focus a new dialog only while its owner has the keyboard. While one of the program's
// windows is in front, it asks for nothing and the window manager's own rules decide. Otherwise
// nobody asked for it (../windows/x_asked_for.h): it comes without the keyboard (a user time of 0,
// and no input at all until the window manager has handled its map, since some give a new window
// the keyboard all the same) and asks for attention (../windows/x_attention.h).
void presentWindow(GtkWidget* window);

// Destroys the window and returns once the X server has destroyed it. The call that showed it
// returns next, and its thread may run no loop for a while (the work that follows the answer): the
// window must not stay on the screen meanwhile, be found by its title or keep a grab.
void destroyAtOnce(GtkWidget* window);

} // namespace winapi::detail
