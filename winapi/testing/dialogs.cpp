/*
 * Carries out the dialog helpers through the desktop driver: the scoped driver installs its step
 * as the modal idle handler and removes it at the end, the readers find items with GetDlgItem, and
 * the presses post messages so the dialog's own loop handles them on its thread.
 */
#include "winapi/testing/dialogs.h"

#include "winapi/src/desktop_driver.h"

namespace winapi::testing {

ScopedDialogDriver::ScopedDialogDriver(std::function<void(HWND dialog)> step)
{
    winapi::detail::setModalIdleHandler(std::move(step));
}

ScopedDialogDriver::~ScopedDialogDriver()
{
    // Null removes the handler outright, so when a nested driver ends, no step is left installed,
    // not even the outer driver's.
    winapi::detail::setModalIdleHandler(nullptr);
}

std::u16string itemText(HWND dialog, int id)
{
    return winapi::detail::windowText(GetDlgItem(dialog, id));
}

bool isItemVisible(HWND dialog, int id)
{
    return IsWindowVisible(GetDlgItem(dialog, id));
}

std::vector<std::u16string> itemLinks(HWND dialog, int id)
{
    return winapi::detail::linkUrls(itemText(dialog, id));
}

std::optional<Progress> itemProgress(HWND dialog, int id)
{
    auto state = winapi::detail::progressOf(GetDlgItem(dialog, id));
    if (!state) {
        return std::nullopt;
    }
    return Progress{state->low, state->high, state->position};
}

bool pressButton(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) {
        return false;
    }
    // Posted, not sent: the click waits in the dialog's queue for its modal loop; the high word of
    // wParam is zero, which is BN_CLICKED.
    return PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(button));
}

void pressEnter(HWND dialog)
{
    PostMessageW(dialog, winapi::detail::WM_KEYDOWN, winapi::detail::VK_RETURN, 0);
}

void pressEscape(HWND dialog)
{
    PostMessageW(dialog, winapi::detail::WM_KEYDOWN, winapi::detail::VK_ESCAPE, 0);
}

void pressCloseBox(HWND dialog)
{
    PostMessageW(dialog, WM_CLOSE, 0, 0);
}

void clickLink(HWND dialog, int id, int index)
{
    winapi::detail::notifyLinkClick(dialog, id, index);
}

} // namespace winapi::testing
