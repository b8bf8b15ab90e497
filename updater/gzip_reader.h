#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

#include <zlib.h>

namespace vx7::updater {

// Inflates a gzip stream held in memory, chunk by chunk.
class GzipReader {
public:
    explicit GzipReader(std::span<const uint8_t> package);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Fills the span; false when the stream ended first (how much was filled is not told).
    // Throws std::runtime_error "Decompression error: ..." on corrupt data and on a stop.
    bool read(std::span<uint8_t> output, std::stop_token stop);

private:
    z_stream stream{};
};

} // namespace vx7::updater
