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

// Inflates a gzip stream, chunk by chunk. A stream may be several members one after the other, as
// gzip's format allows; together they are one stream. It has ended only once the last member's
// trailer (the CRC-32 and the length) has been read and checked, each member's trailer as it
// came, and the input has ended right after it, so that the verdict on a stream does not depend
// on where the pieces of its input happen to end.
class GzipReader {
public:
    explicit GzipReader(CompressedInput input);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Fills the span: true once it is full (also by the stream's last bytes), false when the
    // stream ended first (how much was filled is not told).
    // Throws std::runtime_error "Decompression error: ..." on corrupt data, on a stream that is
    // cut off (its trailer missing or cut included), on bytes after the last member that do not
    // begin one (zero padding included) and on a stop.
    bool read(std::span<uint8_t> output, std::stop_token stop);

    // Reads on to the end of the stream, checking it as read does and dropping what it still
    // holds; returns how many bytes that was. Stops early once more than `limit` were dropped.
    uint64_t skipToEnd(uint64_t limit, std::stop_token stop);

private:
    // Inflates into the span until it is full or the stream has ended; how much was written.
    std::size_t fill(std::span<uint8_t> output, std::stop_token stop);
    // After a member's trailer: true when another member follows, false when the input ended.
    bool anotherMemberFollows(std::stop_token stop);
    void startMember();
    void nextPiece();

    CompressedInput input;
    bool inputEnded = false;
    bool streamEnded = false;
    // Whether the member that is read now is the first; its header, once zlib has read it.
    bool firstMember = true;
    gz_header header{};
    z_stream stream{};
};

} // namespace vx7::updater
