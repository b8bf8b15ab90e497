#pragma once

// Plays the person in front of the headless desktop's modal dialogs.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winapi/dialog.h"

namespace winapi::testing {

// For the scope, modal dialogs can be shown: `step` runs on the dialog's thread whenever its
// modal loop has nothing to do, and acts through the functions below.
class ScopedDialogDriver {
public:
    explicit ScopedDialogDriver(std::function<void(HWND dialog)> step);
    ~ScopedDialogDriver();
    ScopedDialogDriver(const ScopedDialogDriver&) = delete;
    ScopedDialogDriver& operator=(const ScopedDialogDriver&) = delete;
};

std::u16string itemText(HWND dialog, int id);
bool isItemVisible(HWND dialog, int id);
// The addresses of the links in a link control's text.
std::vector<std::u16string> itemLinks(HWND dialog, int id);

struct Progress {
    int low;
    int high;
    int position;
};
std::optional<Progress> itemProgress(HWND dialog, int id);

// Clicks a visible button; false when the button is hidden, disabled or missing.
bool pressButton(HWND dialog, int id);
void pressEnter(HWND dialog);
void pressEscape(HWND dialog);
void pressCloseBox(HWND dialog);
// Clicks the link with that index of a link control (the dialog gets NM_CLICK).
void clickLink(HWND dialog, int id, int index);

} // namespace winapi::testing
