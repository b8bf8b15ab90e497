#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::util {

// Standard alphabet, padded with '='.
std::string base64Encode(std::span<const uint8_t> data);
// An empty result means invalid or empty input; decoding stops at the first '='.
std::vector<uint8_t> base64Decode(std::string_view text);
// URL-safe alphabet, no padding.
std::string base64UrlEncode(std::string_view data);
std::vector<uint8_t> base64UrlDecode(std::string_view text);

} // namespace vx7::util
