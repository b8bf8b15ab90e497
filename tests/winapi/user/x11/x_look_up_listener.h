#pragma once

// A window of the test program in the look-up's place: it counts the clipboard's updates and the
// hot key's presses, and answers the hot key with the copy keystroke as the look-up sends it once
// the hot key has left the keys (Alt let go, Ctrl held, C). The test points the counters at its
// own while the window lives.

#include <vector>

#include "windows.h"

namespace winapi::testing {

inline int* lookUpUpdates = nullptr;
inline int* lookUpHotKeys = nullptr;

inline INPUT lookUpKeyInput(WORD virtualKey, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki = KEYBDINPUT{virtualKey, 0, up ? KEYEVENTF_KEYUP : 0u, 0, 0};
    return input;
}

inline LRESULT lookUpListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLIPBOARDUPDATE) {
        ++*lookUpUpdates;
        return 0;
    }
    if (message == WM_HOTKEY) {
        ++*lookUpHotKeys;
        std::vector<INPUT> inputs{lookUpKeyInput(VK_MENU, true), lookUpKeyInput('C', false), lookUpKeyInput('C', true)};
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace winapi::testing
