#pragma once

// Compressed streams of zeros made piece by piece: a small stream that inflates to as much as
// asked (a "bomb"), without the zeros ever being in memory at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx7::testing {

class ZerosDeflater {
public:
    // windowBits as zlib takes them: -15 raw deflate, 31 gzip.
    explicit ZerosDeflater(int windowBits);
    ~ZerosDeflater();
    ZerosDeflater(const ZerosDeflater&) = delete;
    ZerosDeflater& operator=(const ZerosDeflater&) = delete;

    // The compressed bytes of `count` more zeros, flushed so that a reader can inflate them at once.
    std::vector<uint8_t> next(std::size_t count);
    // The end of the stream.
    std::vector<uint8_t> finish();

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// A complete stream of `count` zeros; a raw one (windowBits below 0) costs little at any size.
std::vector<uint8_t> deflatedZeros(std::size_t count, int windowBits);

} // namespace vx7::testing
