#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vx7::util {

// The whole decompressed stream; windowBits as zlib takes them (-15 raw deflate, 31 gzip).
// Throws std::bad_alloc when zlib cannot start and std::domain_error "Decompression failed"
// for data that is corrupt or ends early.
std::vector<uint8_t> inflate(const uint8_t* data, uint32_t size, int windowBits);
std::vector<uint8_t> gunzip(const uint8_t* data, uint32_t size);

} // namespace vx7::util
