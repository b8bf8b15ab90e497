#include "src/frontend/win/sidebar_manager.h"

#include <spdlog/spdlog.h>

namespace vx7::frontend::win {

SidebarManager::SidebarManager(HWND window, UINT callbackMessage) : window(window), callbackMessage(callbackMessage)
{
}

SidebarManager::~SidebarManager()
{
    dock(Docking::None);
}

APPBARDATA SidebarManager::appBarData() const
{
    APPBARDATA data{};
    data.cbSize = sizeof(APPBARDATA);
    data.hWnd = window;
    return data;
}

void SidebarManager::dock(Docking newMode)
{
    if (newMode == mode) {
        return;
    }
    if (mode == Docking::None) {
        GetWindowRect(window, &savedFloatingRect);
        mode = newMode;
        SetWindowLongW(window, GWL_STYLE,
                       static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE))
                                         & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX)));
        auto data = appBarData();
        data.uCallbackMessage = callbackMessage;
        SHAppBarMessage(ABM_NEW, &data);
        reposition();
        return;
    }
    if (newMode != Docking::None) {
        mode = newMode;
        reposition();
        return;
    }
    mode = Docking::None;
    auto data = appBarData();
    SHAppBarMessage(ABM_REMOVE, &data);
    SetWindowLongW(window, GWL_STYLE,
                   static_cast<LONG>(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) | WS_MINIMIZEBOX
                                     | WS_MAXIMIZEBOX));
    const auto& rect = savedFloatingRect;
    SetWindowPos(window, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0);
}

Docking SidebarManager::docking() const
{
    return mode;
}

RECT SidebarManager::floatingRect() const
{
    return savedFloatingRect;
}

void SidebarManager::reposition()
{
    auto data = appBarData();
    GetWindowRect(GetDesktopWindow(), &data.rc);
    data.uEdge = mode == Docking::Left ? ABE_LEFT : ABE_RIGHT;
    SHAppBarMessage(ABM_QUERYPOS, &data);

    RECT current{};
    GetWindowRect(window, &current);
    LONG width = current.right - current.left;
    if (mode == Docking::Left) {
        data.rc.right = data.rc.left + width;
    } else {
        data.rc.left = data.rc.right - width;
    }
    SHAppBarMessage(ABM_SETPOS, &data);

    repositioning = true;
    const auto& rc = data.rc;
    SetWindowPos(window, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    repositioning = false;
}

// While minimised the window rectangle is the parked one: holding the window to it, or reserving
// a strip of its width, would bring the window back in the wrong place and size.
LRESULT SidebarManager::onWindowPosChanging(WINDOWPOS& pos)
{
    if (!repositioning && mode != Docking::None && !IsIconic(window)) {
        RECT current{};
        GetWindowRect(window, &current);
        pos.x = current.left;
        pos.y = current.top;
        pos.cy = current.bottom - current.top;
    }
    return 0;
}

LRESULT SidebarManager::onWindowPosChanged()
{
    if (!repositioning && mode != Docking::None && !IsIconic(window)) {
        reposition();
    }
    return 0;
}

LRESULT SidebarManager::onAppBarNotification(WPARAM code, LPARAM lParam)
{
    switch (code) {
    case ABN_POSCHANGED:
        reposition();
        break;
    case ABN_FULLSCREENAPP:
        SPDLOG_INFO("ABN_FULLSCREENAPP {}", lParam != 0);
        if (mode != Docking::None) {
            ShowWindow(window, static_cast<uint32_t>(lParam) != 0 ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace vx7::frontend::win
