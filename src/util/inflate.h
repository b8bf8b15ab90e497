#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace vx7::util {

// The whole decompressed stream; windowBits as zlib takes them (-15 raw deflate, 31 gzip).
// Throws std::bad_alloc when zlib cannot start and std::domain_error "Decompression failed"
// for data that is corrupt, ends early or inflates to more than maxSize bytes (stopped as soon
// as it does, so a small bomb never fills memory).
std::vector<uint8_t> inflate(const uint8_t* data, uint32_t size, int windowBits,
                             std::size_t maxSize = std::numeric_limits<std::size_t>::max());
std::vector<uint8_t> gunzip(const uint8_t* data, uint32_t size);

} // namespace vx7::util
