#pragma once

#include <string>

namespace winapi::detail {

// The address with its origin replaced when VX7_WINAPI_HOST_MAP maps that origin; otherwise, and
// for text that is no address, the text unchanged.
std::string mapUrl(const std::string& url);

} // namespace winapi::detail
