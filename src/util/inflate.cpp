#include "src/util/inflate.h"

#include <array>
#include <new>
#include <stdexcept>

#include <zlib.h>

namespace vx7::util {

namespace {

constexpr std::size_t chunkSize = 16384;

// Releases zlib's state on every way out.
struct InflateStream {
    z_stream stream{};
    explicit InflateStream(int windowBits)
    {
        if (inflateInit2(&stream, windowBits) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~InflateStream() { inflateEnd(&stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

} // namespace

std::vector<uint8_t> inflate(const uint8_t* data, uint32_t size, int windowBits, std::size_t maxSize)
{
    std::vector<uint8_t> output;
    InflateStream zs(windowBits);
    zs.stream.next_in = const_cast<Bytef*>(data);
    zs.stream.avail_in = size;
    std::array<uint8_t, chunkSize> chunk;
    for (;;) {
        zs.stream.next_out = chunk.data();
        zs.stream.avail_out = chunkSize;
        int result = ::inflate(&zs.stream, zs.stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            throw std::domain_error("Decompression failed");
        }
        auto produced = chunkSize - zs.stream.avail_out;
        if (produced > maxSize - output.size()) {
            throw std::domain_error("Decompression failed");
        }
        output.insert(output.end(), chunk.data(), chunk.data() + produced);
        if (result == Z_STREAM_END) {
            return output;
        }
    }
}

std::vector<uint8_t> gunzip(const uint8_t* data, uint32_t size)
{
    return inflate(data, size, 31);
}

} // namespace vx7::util
