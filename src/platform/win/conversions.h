#pragma once

// UTF-8 and the wide strings of Windows calls, converted by the system (an invalid sequence
// becomes U+FFFD). An empty input or a failed conversion gives an empty result.

#include <string>
#include <string_view>

namespace vx7::platform::win {

std::u16string toWideString(std::string_view text);
std::string toUtf8String(std::u16string_view text);

} // namespace vx7::platform::win
