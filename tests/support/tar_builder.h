#pragma once

// Builds ustar archives in memory, compressed with gzip, for tests of archive readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx7::testing {

struct TarEntry {
    std::string name;
    std::string data;
    char type = '0';
    unsigned mode = 0644;
    std::string prefix;
    // "ustar\0" "00" by default; GNU tar writes "ustar  \0".
    std::string magicAndVersion = std::string("ustar\0" "00", 8);
    // The size the header claims, when it is not the data's (as a damaged or hostile archive has).
    std::optional<uint64_t> declaredSize;
};

// The uncompressed archive: each entry's header and padded data, then the zero blocks that end it
// (two, as tar writes them).
std::vector<uint8_t> tarArchive(const std::vector<TarEntry>& entries, int endBlocks = 2);
std::vector<uint8_t> gzip(const std::vector<uint8_t>& bytes);

} // namespace vx7::testing
