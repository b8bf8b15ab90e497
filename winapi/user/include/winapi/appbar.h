#pragma once

// Application desktop toolbars: windows that reserve a strip along an edge of the primary monitor,
// which the monitor's work area then leaves out. The shell tells each registered bar about changes
// through the bar's callback message (wParam the ABN_ code).

#include "winapi/desktop.h"

struct APPBARDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
using PAPPBARDATA = APPBARDATA*;

inline constexpr DWORD ABM_NEW = 0x00000000;
inline constexpr DWORD ABM_REMOVE = 0x00000001;
inline constexpr DWORD ABM_QUERYPOS = 0x00000002;
inline constexpr DWORD ABM_SETPOS = 0x00000003;

inline constexpr UINT ABE_LEFT = 0;
inline constexpr UINT ABE_TOP = 1;
inline constexpr UINT ABE_RIGHT = 2;
inline constexpr UINT ABE_BOTTOM = 3;

inline constexpr WPARAM ABN_STATECHANGE = 0x0000000;
inline constexpr WPARAM ABN_POSCHANGED = 0x0000001;
inline constexpr WPARAM ABN_FULLSCREENAPP = 0x0000002;
inline constexpr WPARAM ABN_WINDOWARRANGE = 0x0000003;

// ABM_NEW: TRUE, FALSE when the window is already a bar. ABM_REMOVE: TRUE (also for a window that
// no longer exists). ABM_QUERYPOS narrows rc to what is free along uEdge; ABM_SETPOS reserves it.
UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data);
