#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::testing {

// One ustar member as tar writes it: header with an 11-digit octal size, data padded to 512.
struct TarMember {
    std::string name;
    std::string data;
    char type = '0';
    std::string_view magic = std::string_view("ustar\0" "00", 8);
};

// The members, then the two zero blocks of the end.
std::vector<uint8_t> makeTar(const std::vector<TarMember>& members, bool endBlocks = true);
std::vector<uint8_t> tarHeader(const TarMember& member, std::string_view sizeField);

} // namespace vx7::testing
