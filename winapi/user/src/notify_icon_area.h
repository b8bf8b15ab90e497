#pragma once

// The notification area's icons, for the test driver.

#include <optional>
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

} // namespace winapi::detail
