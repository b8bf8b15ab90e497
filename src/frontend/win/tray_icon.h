#pragma once

// The program's icon in the notification area: a click brings the main window to the front, and
// its menu offers the About dialog, hiding the window and ending the program.

#include <string_view>

#include "winapi/menu.h"
#include "winapi/window.h"

namespace vx7::frontend::win {

class WindowsFrontend;

class TrayIcon {
public:
    // Adds the icon with the tip (at most 127 characters are shown).
    TrayIcon(WindowsFrontend& owner, std::string_view tip);
    // Removes the icon and its window.
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // One event of the icon; true when handled.
    bool onNotify(UINT event);
    // One command of the icon's menu; true when handled.
    bool onCommand(UINT command);

private:
    WindowsFrontend& owner;
    HMENU menu = nullptr;
    HWND window = nullptr;
};

} // namespace vx7::frontend::win
