#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include <zlib.h>

namespace vx7::updater {

// The compressed stream piece by piece: each call gives the next piece (valid until the next
// call), an empty one at the end.
using CompressedInput = std::function<std::span<const uint8_t>()>;

// Inflates a gzip stream, chunk by chunk.
class GzipReader {
public:
    explicit GzipReader(CompressedInput input);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Fills the span: true once it is full (also by the stream's last bytes), false when the
    // stream ended first (how much was filled is not told).
    // Throws std::runtime_error "Decompression error: ..." on corrupt data and on a stop.
    bool read(std::span<uint8_t> output, std::stop_token stop);

private:
    CompressedInput input;
    bool inputEnded = false;
    z_stream stream{};
};

} // namespace vx7::updater
