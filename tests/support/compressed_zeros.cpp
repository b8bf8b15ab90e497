/*
 * Compresses runs of zeros by feeding one zero-filled buffer of a megabyte into a zlib deflate
 * stream as many times as asked. ZerosDeflater owns that stream: next adds the compressed form of
 * more zeros and ends it with a sync flush, finish closes the stream, and the destructor frees it.
 * deflatedZeros builds a whole stream from these calls; for raw deflate it copies the output of
 * one megabyte instead of compressing every megabyte.
 */
#include "tests/support/compressed_zeros.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace vx7::testing {

namespace {

constexpr std::size_t pieceSize = std::size_t{1} << 20;

} // namespace

struct ZerosDeflater::Stream {
    z_stream zlib{};
    std::vector<uint8_t> zeros = std::vector<uint8_t>(pieceSize);

    // Feeds count zeros in pieces of at most a megabyte, all from the same buffer. Only the last
    // piece carries the caller's flush mode, so the flush falls at the end of the requested zeros.
    // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and the first two use Z_NO_FLUSH. A count of 0
    // still runs one pass with empty input, which is how finish ends the stream.
    std::vector<uint8_t> deflate(std::size_t count, int flush)
    {
        std::vector<uint8_t> output;
        uint8_t buffer[16384];
        do {
            auto piece = std::min(count, zeros.size());
            count -= piece;
            zlib.next_in = zeros.data();
            zlib.avail_in = static_cast<uInt>(piece);
            int mode = count == 0 ? flush : Z_NO_FLUSH;
            // Output is drained in 16 KiB steps until deflate leaves room in the buffer, which
            // means nothing more is pending for this input.
            do {
                zlib.next_out = buffer;
                zlib.avail_out = sizeof buffer;
                if (::deflate(&zlib, mode) == Z_STREAM_ERROR) {
                    throw std::runtime_error("deflate");
                }
                output.insert(output.end(), buffer, buffer + (sizeof buffer - zlib.avail_out));
            } while (zlib.avail_out == 0);
        } while (count > 0);
        return output;
    }
};

ZerosDeflater::ZerosDeflater(int windowBits) : stream_(std::make_unique<Stream>())
{
    // Uses best compression and memory level 9; windowBits choose raw, zlib or gzip framing as
    // zlib defines them.
    if (deflateInit2(&stream_->zlib, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
}

ZerosDeflater::~ZerosDeflater()
{
    deflateEnd(&stream_->zlib);
}

std::vector<uint8_t> ZerosDeflater::next(std::size_t count)
{
    return stream_->deflate(count, Z_SYNC_FLUSH);
}

std::vector<uint8_t> ZerosDeflater::finish()
{
    return stream_->deflate(0, Z_FINISH);
}

std::vector<uint8_t> deflatedZeros(std::size_t count, int windowBits)
{
    ZerosDeflater deflater(windowBits);
    // Past the first piece, a compressed piece of zeros refers only to zeros before it: the
    // second one serves for all the others, so that a large count costs little. (A gzip trailer
    // checks what the deflater saw, so gzip streams are made in full.)
    bool raw = windowBits < 0;
    // Worked counts for raw streams: 3.5 MiB gives a first megabyte, a second megabyte copied
    // twice (pieces is 2) and a rest of 0.5 MiB. 1.5 MiB gives a first megabyte and a repeated
    // part of 0.5 MiB copied once, with pieces 0 and no rest.
    auto stream = deflater.next(raw ? std::min(count, pieceSize) : count);
    if (raw && count > pieceSize) {
        auto repeated = deflater.next(std::min(count - pieceSize, pieceSize));
        auto pieces = (count - pieceSize) / pieceSize;
        for (std::size_t i = 0; i < std::max<std::size_t>(pieces, 1); ++i) {
            stream.insert(stream.end(), repeated.begin(), repeated.end());
        }
        if (pieces > 0) {
            auto rest = deflater.next((count - pieceSize) % pieceSize);
            stream.insert(stream.end(), rest.begin(), rest.end());
        }
    }
    auto end = deflater.finish();
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

} // namespace vx7::testing
