#pragma once

#include <string_view>

#include <windows.h>

namespace vx7::frontend::win {

class WindowsFrontend;

// The notification-area icon of the main window, with its menu; receives the shell's
// notifications through a hidden window of its own.
class TrayIcon {
public:
    // Loads the menu, creates the hidden window and adds the icon.
    TrayIcon(WindowsFrontend& owner, std::string_view tip);
    // Removes the icon and destroys the hidden window.
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool onNotify(UINT event);
    bool onCommand(UINT command);

private:
    WindowsFrontend& owner;
    HMENU menu = nullptr;
    HWND window = nullptr;
};

} // namespace vx7::frontend::win
