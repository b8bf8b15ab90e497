#pragma once

// Plays the person using the icons in the notification area of the headless taskbar.

#include <string>
#include <vector>

#include "winapi/notify_icon.h"

namespace winapi::testing {

// For the scope, the notification area starts empty, and it is emptied again at the end.
class ScopedNotificationArea {
public:
    ScopedNotificationArea();
    ~ScopedNotificationArea();
    ScopedNotificationArea(const ScopedNotificationArea&) = delete;
    ScopedNotificationArea& operator=(const ScopedNotificationArea&) = delete;
};

struct TrayIcon {
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
    UINT version;
};

std::vector<TrayIcon> trayIcons();

enum class TrayAction { LeftClick, RightClick, KeyboardSelect, KeyboardContextMenu };

// Posts the shell's events for the action to the icon's window. The mouse actions first move
// the cursor onto the icon. False when there is no such icon.
bool useTrayIcon(HWND window, UINT id, TrayAction action);
// Where the icon sits on the taskbar.
POINT trayIconAnchor(HWND window, UINT id);

} // namespace winapi::testing
