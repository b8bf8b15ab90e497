#pragma once

// UTF-8 and UTF-16 conversion for the stand-in's own use (invalid sequences become U+FFFD).

#include <string>
#include <string_view>

namespace winapi::detail {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
// A NUL-terminated wide string; empty for a null pointer.
std::u16string fromWide(const char16_t* text);

} // namespace winapi::detail
