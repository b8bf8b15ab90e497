#pragma once

// Hot keys on the real desktop: passive key grabs on the root window, one for each combination
// of the lock keys (Caps Lock, Num Lock) so that the hot key works whatever they are. A press
// reaches the filter below wherever the focus is. GTK thread only.

#include <functional>

#include "winapi/window.h"

namespace winapi::detail {

// Grabs the combination. False with the last error set: ERROR_HOTKEY_ALREADY_REGISTERED when
// another program holds it, ERROR_INVALID_PARAMETER for a key this desktop does not map.
bool grabHotKey(UINT modifiers, UINT virtualKey);
void releaseHotKey(UINT modifiers, UINT virtualKey);

// Called for each press of a grabbed combination with the MOD_ flags and the virtual key; true
// when a registration took it. Installed once; presses nobody takes go on as usual.
void onGrabbedHotKey(std::function<bool(UINT modifiers, UINT virtualKey)> handler);

// Whether the key pressed at the server's time was one of the last few that a registration took
// (the key that made a hot key, which went to no program).
bool madeHotKey(unsigned long keyTime);

} // namespace winapi::detail
