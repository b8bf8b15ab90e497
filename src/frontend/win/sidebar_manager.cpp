#include "src/frontend/win/sidebar_manager.h"

#include <vector>

#include <spdlog/spdlog.h>

namespace vx7::frontend::win {

namespace {

std::vector<RECT> monitorRects()
{
    std::vector<RECT> rects;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT rect, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&rects));
    return rects;
}

// Whether `other` reaches past the monitor's left or right edge, beside it.
bool reachesBeyond(const RECT& other, const RECT& monitor, Docking side)
{
    bool beside = other.top < monitor.bottom && other.bottom > monitor.top;
    return beside && (side == Docking::Left ? other.left < monitor.left : other.right > monitor.right);
}

} // namespace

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

// The monitor the window docks on: the one it is on, at that monitor's edge on the chosen side. An
// edge with another monitor beyond it is no place for a strip (the desktop could keep no other
// window out of it without taking that monitor's side too): the window docks at the outer edge
// that way instead, on the monitor furthest out beside it.
RECT SidebarManager::dockingMonitor() const
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) {
        GetWindowRect(GetDesktopWindow(), &info.rcMonitor);
    }
    RECT monitor = info.rcMonitor;
    const auto monitors = monitorRects();
    auto outwards = [&](const RECT& rect) { return mode == Docking::Left ? -rect.left : rect.right; };
    // Each step goes further out, so the walk ends.
    for (;;) {
        const RECT* next = nullptr;
        for (const auto& other : monitors) {
            if (reachesBeyond(other, monitor, mode) && (!next || outwards(other) > outwards(*next))) {
                next = &other;
            }
        }
        if (!next) {
            return monitor;
        }
        monitor = *next;
    }
}

void SidebarManager::reposition()
{
    auto data = appBarData();
    data.rc = dockingMonitor();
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
