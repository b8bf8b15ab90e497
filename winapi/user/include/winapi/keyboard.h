#pragma once

// System-wide hot keys, synthesised keyboard input and the keyboard's physical state. On the real
// desktop hot keys are key grabs on the root window (Caps Lock and Num Lock do not matter),
// input goes through XTEST to the focused window and the state is the server's; a synthesised
// copy keystroke (Ctrl+C) takes the highlighted text (the PRIMARY selection) as the clipboard's
// text for this program instead, without a key, and only with nothing highlighted goes to the
// focused window, never a terminal's. The headless desktop has no keyboard: a test driver
// (winapi/testing/keyboard.h) presses keys.

#include "winapi/window.h"

using SHORT = int16_t;

inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_HOTKEY = 0x0312;

inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
inline constexpr UINT MOD_WIN = 0x0008;
inline constexpr UINT MOD_NOREPEAT = 0x4000;

inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;

inline constexpr DWORD INPUT_MOUSE = 0;
inline constexpr DWORD INPUT_KEYBOARD = 1;
inline constexpr DWORD INPUT_HARDWARE = 2;
inline constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

inline constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
inline constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;

struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

struct HARDWAREINPUT {
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
};

struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
};
using LPINPUT = INPUT*;

// WM_HOTKEY goes to the window with wParam the id and lParam the modifiers (low word) and the
// virtual key (high word). One combination belongs to one window of the desktop at a time.
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey);
BOOL UnregisterHotKey(HWND window, int id);

// The number of events inserted into the input stream.
UINT SendInput(UINT count, LPINPUT inputs, int size);
// The high bit is set while the key is down; VK_SHIFT, VK_CONTROL and VK_MENU stand for either key.
SHORT GetAsyncKeyState(int virtualKey);
