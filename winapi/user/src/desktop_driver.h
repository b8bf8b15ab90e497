#pragma once

// Where a test driver takes the place of the person at the headless desktop.

#include <functional>
#include <string>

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

// Called by a modal dialog loop on its thread whenever no message is waiting, with the dialog.
using ModalIdleHandler = std::function<void(HWND dialog)>;
void setModalIdleHandler(ModalIdleHandler handler);
void runModalIdleHandler(HWND dialog);

} // namespace winapi::detail
