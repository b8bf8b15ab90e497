#pragma once

// The notification area's icons, for the test driver.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "winapi/notify_icon.h"

namespace winapi::detail {

struct NotifyIcon {
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
    UINT version;
};

std::vector<NotifyIcon> notifyIcons();
// Removes every icon (a new taskbar).
void clearNotifyIcons();
std::optional<NotifyIcon> findNotifyIcon(HWND window, UINT id);

// Posts the shell's notifications of the events to the icon's window through its callback
// message, with the anchor point as version 4 wants it. False when there is no such icon or it
// takes no notifications.
bool postNotifyIconEvents(HWND window, UINT id, POINT anchor, std::span<const UINT> events);

} // namespace winapi::detail
