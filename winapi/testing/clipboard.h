#pragma once

// Reads the clipboard as a program does, for tests of either desktop.

#include <optional>
#include <string>

namespace winapi::testing {

// The clipboard's text (CF_UNICODETEXT); nothing when it cannot be opened or holds none.
std::optional<std::u16string> clipboardText();

} // namespace winapi::testing
