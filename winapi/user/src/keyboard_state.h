#pragma once

// The headless desktop's keyboard: which keys are down, the hot-key table, and who watches
// synthesised input (the test driver's programs).

#include <functional>
#include <optional>
#include <vector>

#include "winapi/keyboard.h"

namespace winapi::detail {

struct HotKey {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtualKey;
};

void setKeyDown(int virtualKey, bool down);
bool keyDown(int virtualKey);
void releaseAllKeys();

// The registration for exactly these modifiers (MOD_NOREPEAT aside) and key.
std::optional<HotKey> findHotKey(UINT modifiers, UINT virtualKey);

// Called on the sending thread after each synthesised key event has changed the key state.
using InputObserver = std::function<void(const KEYBDINPUT&)>;
int addInputObserver(InputObserver observer);
void removeInputObserver(int id);
// Every keyboard event SendInput inserted, oldest first.
std::vector<KEYBDINPUT> sentKeyboardInput();
void clearSentKeyboardInput();

} // namespace winapi::detail
