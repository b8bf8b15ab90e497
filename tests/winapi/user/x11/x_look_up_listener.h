#pragma once

// A window of the test program in the look-up's place: it counts the clipboard's updates and the
// hot key's presses, and answers the hot key with the copy keystroke as the look-up sends it once
// the hot key has left the keys (Alt let go, Ctrl held, C). The test points the counters at its
// own while the window lives.

#include <chrono>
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

// What a look-up test does as the look-up and as the person: the listener window, clicks, and the
// hot key as a person presses it. For the fixtures of the tests that look up another program's
// highlight.
class XLookUpListener {
protected:
    // The listener window, of a class of that name: it watches the clipboard and takes the look-up
    // hot key.
    void startListening(const char16_t* windowClass);
    void stopListening();

    // Clicks there with the first button, `clicks` times in a row. The first press comes long
    // enough after the clicks before that no program counts them together.
    void click(POINT at, int clicks);
    // The look-up hot key, as a person presses it; true once the keystroke was answered and
    // whatever it asked of the highlighted text's owner has been answered and handled.
    bool lookUp();

    HWND listener = nullptr;
    int updates = 0;
    int hotKeys = 0;
    std::chrono::steady_clock::time_point lastClick;
};

} // namespace winapi::testing
