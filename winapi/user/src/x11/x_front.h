#pragma once

// The program in front on the real desktop: the top-level window the window manager names active
// (_NET_ACTIVE_WINDOW), or without its word the window with the keyboard focus. Which program a
// window belongs to is which X client made it, as the server says (the X-Resource extension): a
// program's selection is often owned by a hidden window of its own, not by the one in front.
// GTK thread only.

namespace winapi::detail {

// The window in front: the active top-level window, else the focused window's nearest ancestor
// that has a class (or the focused window itself); 0 when there is none.
unsigned long frontWindow();

// Whether both windows were made by one X client; false when either is 0 or the server cannot say.
bool sameClient(unsigned long a, unsigned long b);

// Whether the program in front is a terminal, by its window's class.
bool terminalInFront();

// Whether a selection that `owner` holds is the window `front`'s own: the owner is that window or
// lies inside it, or it is a hidden window of the program that made `front` while that program
// shows no other window (a program that owns its selection for all its windows says nothing of
// which window highlights).
bool selectionOfWindow(unsigned long owner, unsigned long front);

} // namespace winapi::detail
