#pragma once

// Icons in the notification area of the taskbar. The shell tells an icon's window about mouse
// and keyboard events through the icon's callback message: with NOTIFYICON_VERSION_4 the event
// is in the low word of lParam and the icon id in the high word, the anchor point in wParam
// (x in the low word, y in the high word); before that wParam is the id and lParam the event.
// On the real desktop the icons sit in the freedesktop system tray (XEmbed) and report mouse
// clicks.

#include "winapi/window.h"

inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;

inline constexpr UINT NIN_SELECT = WM_USER + 0;
inline constexpr UINT NINF_KEY = 0x1;
inline constexpr UINT NIN_KEYSELECT = NIN_SELECT | NINF_KEY;

inline constexpr DWORD NIM_ADD = 0x0;
inline constexpr DWORD NIM_MODIFY = 0x1;
inline constexpr DWORD NIM_DELETE = 0x2;
inline constexpr DWORD NIM_SETFOCUS = 0x3;
inline constexpr DWORD NIM_SETVERSION = 0x4;

inline constexpr UINT NIF_MESSAGE = 0x01;
inline constexpr UINT NIF_ICON = 0x02;
inline constexpr UINT NIF_TIP = 0x04;
inline constexpr UINT NIF_STATE = 0x08;
inline constexpr UINT NIF_INFO = 0x10;
inline constexpr UINT NIF_GUID = 0x20;
inline constexpr UINT NIF_REALTIME = 0x40;
inline constexpr UINT NIF_SHOWTIP = 0x80;

inline constexpr UINT NOTIFYICON_VERSION = 3;
inline constexpr UINT NOTIFYICON_VERSION_4 = 4;

struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// Icons are known by window and id; NIM_ADD of a known icon and the other commands on an
// unknown one fail.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
