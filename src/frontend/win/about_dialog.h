#pragma once

// The About dialog (dialog resource 200): the version, a link to the maker's licence
// information and an OK button.

#include "winapi/dialog.h"

namespace vx7::frontend::win {

inline constexpr char licenseInformationUrl[] = "https://www.valmerik.com/da/terms";

INT_PTR aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace vx7::frontend::win
