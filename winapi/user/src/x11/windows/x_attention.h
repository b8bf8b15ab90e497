#pragma once

// A window that came to the screen without the person asking for it (x_asked_for.h) asks for
// attention as the desktop's conventions say: its urgency (WM_HINTS, set by its owner before the
// map) and _NET_WM_STATE_DEMANDS_ATTENTION, which taskbars mark, and it is raised above the other
// windows without the keyboard, so that it is seen. Once it has the keyboard, it asks no more.

namespace winapi::detail {

// Once the window manager has it (after its map).
void askForAttention(unsigned long window);
void attentionGiven(unsigned long window);

} // namespace winapi::detail
