#include "winapi/testing/notification_area.h"

#include "winapi/menu.h"
#include "winapi/src/notify_icon_area.h"

namespace winapi::testing {

namespace {

// Icons line up from the right end of the taskbar (the bottom 40 pixels of the screen).
POINT anchorAt(std::size_t index)
{
    // Index 0 sits at x 1880 and index 2 at 1832; y 1060 is the middle of the bottom 40 pixels of
    // a 1080-high screen.
    return POINT{static_cast<LONG>(1880 - 24 * index), 1060};
}

} // namespace

ScopedNotificationArea::ScopedNotificationArea()
{
    winapi::detail::clearNotifyIcons();
}

ScopedNotificationArea::~ScopedNotificationArea()
{
    winapi::detail::clearNotifyIcons();
}

std::vector<TrayIcon> trayIcons()
{
    std::vector<TrayIcon> icons;
    for (const auto& icon : winapi::detail::notifyIcons()) {
        icons.push_back(TrayIcon{icon.window, icon.id, icon.flags, icon.callbackMessage, icon.icon, icon.tip, icon.version});
    }
    return icons;
}

POINT trayIconAnchor(HWND window, UINT id)
{
    auto icons = winapi::detail::notifyIcons();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        if (icons[i].window == window && icons[i].id == id) {
            return anchorAt(i);
        }
    }
    // An icon that is not found gets (0, 0).
    return POINT{};
}

bool useTrayIcon(HWND window, UINT id, TrayAction action)
{
    auto icon = winapi::detail::findNotifyIcon(window, id);
    // Without NIF_MESSAGE the icon has no callback message, so there is nothing to deliver.
    if (!icon || !(icon->flags & NIF_MESSAGE)) {
        return false;
    }
    POINT anchor = trayIconAnchor(window, id);
    std::vector<UINT> events;
    switch (action) {
    case TrayAction::LeftClick:
        events = {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT};
        break;
    case TrayAction::RightClick:
        events = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU};
        break;
    case TrayAction::KeyboardSelect:
        events = {NIN_KEYSELECT};
        break;
    case TrayAction::KeyboardContextMenu:
        events = {WM_CONTEXTMENU};
        break;
    }
    if (action == TrayAction::LeftClick || action == TrayAction::RightClick) {
        // Only the mouse actions move the cursor onto the icon.
        SetCursorPos(anchor.x, anchor.y);
    }
    return winapi::detail::postNotifyIconEvents(window, id, anchor, events);
}

} // namespace winapi::testing
