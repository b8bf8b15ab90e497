#pragma once

// Message boxes: on the real desktop a GTK message box that waits for the person (OK, Enter, Esc
// and the close box all answer OK); on the headless desktop, without a test driver, the box is
// written to standard error ("caption: text") and answered with OK at once.

#include "winapi/window.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;

inline constexpr int IDOK = 1;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
