#pragma once

// What the desktop window manager draws of a window. A window with a sizing border has invisible
// borders outside its visible frame (left, right and bottom, 7 pixels at 96 DPI, scaled with the
// window's DPI); the outer rectangle (GetWindowRect) includes them.

#include "winapi/desktop.h"

inline constexpr DWORD DWMWA_EXTENDED_FRAME_BOUNDS = 9;

inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);

// S_OK and the attribute; E_HANDLE for a bad window, E_INVALIDARG for an unknown attribute or a
// buffer of the wrong size.
HRESULT DwmGetWindowAttribute(HWND window, DWORD attribute, PVOID value, DWORD size);
