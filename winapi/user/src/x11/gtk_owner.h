#pragma once

// A GTK window of a dialog or message box that belongs to its owner's window: transient for the
// owner's X window (the window manager keeps it above the owner and shows it with it), marked
// modal, above other windows too while the owner stays on top, and centred on the owner.

#include "winapi/window.h"

typedef struct _GtkWidget GtkWidget;

namespace winapi::detail {

// Before the window is shown. Without an owner (or one the screen does not show), the window is
// centred on the screen.
void belongToOwner(GtkWidget* window, HWND owner);

} // namespace winapi::detail
