#pragma once

// Where a test driver answers popup menus and reads icons.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winapi/menu.h"

namespace winapi::detail {

struct ShownMenuItem {
    UINT id;
    std::u16string text;
    // The submenu this item opens; null for a command.
    HMENU popup;
};

struct ShownMenu {
    HWND owner;
    UINT flags;
    POINT at;
    std::vector<ShownMenuItem> items;
};

// Asked whenever the menu loop has nothing to do: the chosen command, 0 to cancel, or nothing
// to keep the menu open.
using MenuAnswerer = std::function<std::optional<UINT>(const ShownMenu&)>;
void setMenuAnswerer(MenuAnswerer answerer);

// The menu's items as a popup shows them; nothing for an unknown handle (ERROR_INVALID_MENU_HANDLE).
std::optional<ShownMenu> describeMenu(HMENU menu, UINT flags, POINT at, HWND owner);

// The icon group behind a handle from LoadIconW; null for another handle.
const resources::IconGroup* iconGroupOf(HICON icon);

} // namespace winapi::detail
