#pragma once

#include <string>

namespace winapi::detail {

// The address with its origin replaced when the host map of the stand-in's configuration
// (VX7_WINAPI_HOST_MAP) maps that origin; otherwise, and for text that is no address, the text
// unchanged.
std::string mapUrl(const std::string& url);

// The same with the map given: "from=to" pairs separated by commas. Only a loopback target is
// taken, so that a setting cannot send the program's requests to another machine.
std::string mapUrl(const std::string& url, const std::string& map);

} // namespace winapi::detail
