#pragma once

#include "src/frontend/docking.h"
#include "winapi/appbar.h"

namespace vx7::frontend::win {

// Docks the main window to the left or right edge of the monitor it is on as an application
// desktop toolbar, so the shell keeps other windows out of its strip.
class SidebarManager {
public:
    SidebarManager(HWND window, UINT callbackMessage);
    // Undocks: the toolbar registration goes with the manager.
    ~SidebarManager();
    SidebarManager(const SidebarManager&) = delete;
    SidebarManager& operator=(const SidebarManager&) = delete;

    void dock(Docking newMode);
    Docking docking() const;
    // The outer rectangle the window had before it was docked.
    RECT floatingRect() const;

    // WM_WINDOWPOSCHANGING: a docked window keeps its place and height; its width may change.
    LRESULT onWindowPosChanging(WINDOWPOS& pos);
    // WM_WINDOWPOSCHANGED: the reserved strip follows a new width.
    LRESULT onWindowPosChanged();
    // The callback message: wParam the ABN_ code.
    LRESULT onAppBarNotification(WPARAM code, LPARAM lParam);

private:
    APPBARDATA appBarData() const;
    RECT dockingMonitor() const;
    void reposition();

    HWND window;
    UINT callbackMessage;
    Docking mode = Docking::None;
    RECT savedFloatingRect{};
    bool repositioning = false;
};

} // namespace vx7::frontend::win
