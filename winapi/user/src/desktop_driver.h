#pragma once

// Where a test driver takes the place of the person at the headless desktop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/window.h"

namespace winapi::detail {

struct MessageBoxRequest {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

// Answers a message box; none installed: the box goes to standard error and is answered OK.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
void setMessageBoxAnswerer(MessageBoxAnswerer answerer);
MessageBoxAnswerer messageBoxAnswerer();

// Called by a modal dialog loop on its thread whenever no message is waiting, with the dialog.
using ModalIdleHandler = std::function<void(HWND dialog)>;
void setModalIdleHandler(ModalIdleHandler handler);
void runModalIdleHandler(HWND dialog);
bool hasModalIdleHandler();

} // namespace winapi::detail

namespace winapi::detail {

inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;

// The links of a link control's text: each anchor's href (empty without one), in order.
std::vector<std::u16string> linkUrls(std::u16string_view markup);

struct ProgressState {
    int low = 0;
    int high = 100;
    int position = 0;
};
// The state of a progress bar; nothing for another window.
std::optional<ProgressState> progressOf(HWND control);
// The window's text.
std::u16string windowText(HWND window);
// A dialog's controls in template order.
std::vector<HWND> dialogControls(HWND dialog);
// Tells the dialog that the link with that index of a link control was clicked (NM_CLICK).
void notifyLinkClick(HWND dialog, int id, int index);

} // namespace winapi::detail
