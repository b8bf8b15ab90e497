#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vx7::updater {

// Pairs of hexadecimal digits (either case), high half first; throws std::invalid_argument.
std::vector<uint8_t> hexDecode(std::string_view text);

} // namespace vx7::updater
