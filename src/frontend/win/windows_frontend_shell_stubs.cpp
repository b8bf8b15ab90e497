// Stand-ins for the hot keys, the clipboard look-up, the notification-area icon and the About
// dialog, so that the main window links until they are built.

#include "src/frontend/win/tray_icon.h"
#include "src/frontend/win/windows_frontend.h"

namespace vx7::frontend::win {

void WindowsFrontend::addHotKeys() {}

void WindowsFrontend::removeHotKeys() {}

void WindowsFrontend::onHotKey(WPARAM) {}

void WindowsFrontend::onClipboardUpdate() {}

void WindowsFrontend::minimize()
{
    ShowWindow(window, SW_MINIMIZE);
}

void WindowsFrontend::showAboutDialog() {}

TrayIcon::TrayIcon(WindowsFrontend& owner, std::string_view) : owner(owner) {}

TrayIcon::~TrayIcon() = default;

LRESULT CALLBACK TrayIcon::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool TrayIcon::onNotify(UINT)
{
    return false;
}

bool TrayIcon::onCommand(UINT)
{
    return false;
}

} // namespace vx7::frontend::win
