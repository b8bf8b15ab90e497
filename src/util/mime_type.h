#pragma once

#include <string_view>

namespace vx7::util {

// The content type for the extension after the last point (exact, case-sensitive), or
// "application/octet-stream". The view lives as long as the program.
std::string_view mimeType(std::string_view path);

} // namespace vx7::util
