#pragma once

// Plays the person choosing from popup menus on the headless desktop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "winapi/menu.h"

namespace winapi::testing {

struct MenuEntry {
    UINT id;
    std::u16string text;
};

struct PopupMenu {
    HWND owner;
    UINT flags;
    POINT at;
    std::vector<MenuEntry> items;
};

// For the scope, every popup menu is shown to `answer`, which gives the command to choose or 0
// to cancel the menu; the shown menus are kept.
class ScopedMenuDriver {
public:
    explicit ScopedMenuDriver(std::function<UINT(const PopupMenu&)> answer);
    ~ScopedMenuDriver();
    ScopedMenuDriver(const ScopedMenuDriver&) = delete;
    ScopedMenuDriver& operator=(const ScopedMenuDriver&) = delete;

    std::vector<PopupMenu> shown() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace winapi::testing
