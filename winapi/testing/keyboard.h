#pragma once

// Plays the person at the headless desktop's keyboard.

#include <initializer_list>
#include <vector>

#include "winapi/keyboard.h"

namespace winapi::testing {

// For the scope, keys and the record of synthesised input start empty; every key is released
// at the end.
class ScopedKeyboard {
public:
    ScopedKeyboard();
    ~ScopedKeyboard();
    ScopedKeyboard(const ScopedKeyboard&) = delete;
    ScopedKeyboard& operator=(const ScopedKeyboard&) = delete;
};

// Keys stay down until released.
void holdKeys(std::initializer_list<int> virtualKeys);
void releaseKeys(std::initializer_list<int> virtualKeys);

// Presses the modifiers and then the key, and leaves them held: the window that registered the
// combination gets WM_HOTKEY. False when no window owns it.
bool pressHotKey(UINT modifiers, UINT virtualKey);

// The keyboard events that programs have synthesised with SendInput, oldest first.
std::vector<KEYBDINPUT> sentKeyboardInput();

} // namespace winapi::testing
