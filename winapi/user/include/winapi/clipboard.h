#pragma once

// The desktop's clipboard: one per desktop, opened by one window at a time. Data is handed over
// as global memory blocks that the clipboard then owns. Listeners get WM_CLIPBOARDUPDATE after
// each change, once the changing window has closed the clipboard. On the real desktop it is the
// CLIPBOARD selection: text is read as UTF8_STRING (waiting at most 2 s for the owner), text
// placed here is offered to other programs, and a new owner is the change listeners hear of;
// highlighted text that a synthesised copy keystroke took (keyboard.h) is the clipboard's text
// for this program, announced as a change, until the CLIPBOARD changes hands.

#include "winapi/global_memory.h"
#include "winapi/window.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

inline constexpr UINT WM_CLIPBOARDUPDATE = 0x031D;

inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// Fails with ERROR_ACCESS_DENIED while another window holds the clipboard open.
BOOL OpenClipboard(HWND newOwner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Only between EmptyClipboard and CloseClipboard; the clipboard takes the block.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// Text placed as CF_TEXT is also offered as CF_UNICODETEXT.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
DWORD GetClipboardSequenceNumber();
BOOL AddClipboardFormatListener(HWND window);
BOOL RemoveClipboardFormatListener(HWND window);
