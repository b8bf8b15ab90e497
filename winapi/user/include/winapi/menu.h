#pragma once

// Menus from the program's resources, popup menus, the mouse cursor's position and icons.
// On the real desktop a popup menu is a GTK menu and the cursor is the pointer. On the headless
// desktop a popup menu needs a test driver (winapi/testing/menus.h) to be answered; without one
// it closes at once as if cancelled.

#include "winapi/resources.h"
#include "winapi/window.h"

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_INVALID_ICON_HANDLE = 1402;

// A resource id in place of a narrow name.
inline LPCSTR MAKEINTRESOURCEA(int id)
{
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
// The submenu at that position; null when the item there is a command.
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
BOOL DestroyMenu(HMENU menu);
// Runs a modal menu loop on the calling thread. Without TPM_RETURNCMD the chosen command is
// posted to the owner as WM_COMMAND after the menu has closed, and the result is nonzero; with
// it, the result is the command (0 when the menu was cancelled).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// Icon groups of the program's resources, by id. The same icon gives the same handle.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
