#pragma once

// A GTK window of a dialog or message box that belongs to its owner's window: transient for the
// owner's X window (the window manager keeps it above the owner and shows it with it), marked
// modal, above other windows too while the owner stays on top, and centred on the owner; and its
// end (a popup menu's too), which takes it off the screen at once.

#include "winapi/window.h"

typedef struct _GtkWidget GtkWidget;

namespace winapi::detail {

// Before the window is shown. Without an owner (or one the screen does not show), the window is
// centred on the screen.
void belongToOwner(GtkWidget* window, HWND owner);

// Destroys the window and returns once the X server has destroyed it. The call that showed it
// returns next, and its thread may run no loop for a while (the work that follows the answer): the
// window must not stay on the screen meanwhile, be found by its title or keep a grab.
void destroyAtOnce(GtkWidget* window);

} // namespace winapi::detail
