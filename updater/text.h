#pragma once

#include <string>
#include <string_view>

namespace vx7::updater {

// Invalid sequences become replacement characters; an empty text (which the system cannot
// convert) throws std::system_error, as any failure of the conversion does.
std::u16string utf8ToWide(std::string_view text);
// For paths and messages; the reverse of utf8ToWide.
std::string wideToUtf8(std::u16string_view text);

} // namespace vx7::updater
