/*
 * Installs a menu answerer that copies each shown menu into the public PopupMenu form, records it
 * and lets the test's function choose; the answerer and shown() share one state.
 */
#include "winapi/testing/menus.h"

#include <mutex>

#include "winapi/src/menu_driver.h"

namespace winapi::testing {

struct ScopedMenuDriver::State {
    std::function<UINT(const PopupMenu&)> answer;
    std::mutex mutex;
    std::vector<PopupMenu> shown;
};

ScopedMenuDriver::ScopedMenuDriver(std::function<UINT(const PopupMenu&)> answer) : state_(std::make_shared<State>())
{
    state_->answer = std::move(answer);
    winapi::detail::setMenuAnswerer([state = state_](const winapi::detail::ShownMenu& menu) -> std::optional<UINT> {
        PopupMenu popup{menu.owner, menu.flags, menu.at, {}};
        for (const auto& item : menu.items) {
            popup.items.push_back(MenuEntry{item.id, item.text});
        }
        {
            std::lock_guard lock(state->mutex);
            state->shown.push_back(popup);
        }
        // The answer runs outside the lock, so it may call shown() without deadlocking; its value
        // is returned as the chosen command.
        return state->answer(popup);
    });
}

ScopedMenuDriver::~ScopedMenuDriver()
{
    winapi::detail::setMenuAnswerer(nullptr);
}

std::vector<PopupMenu> ScopedMenuDriver::shown() const
{
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

} // namespace winapi::testing
