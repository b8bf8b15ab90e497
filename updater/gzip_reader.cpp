#include "updater/gzip_reader.h"

#include <array>
#include <stdexcept>
#include <string>

namespace vx7::updater {

namespace {

[[noreturn]] void fail(const std::string& reason)
{
    throw std::runtime_error("Decompression error: " + reason);
}

void checkStop(std::stop_token stop)
{
    if (stop.stop_requested()) {
        fail("Operation cancelled");
    }
}

} // namespace

GzipReader::GzipReader(CompressedInput input) : input(std::move(input))
{
    // 31: a gzip wrapper is required.
    if (inflateInit2(&stream, 31) != Z_OK) {
        fail("cannot initialise");
    }
}

GzipReader::~GzipReader()
{
    inflateEnd(&stream);
}

bool GzipReader::read(std::span<uint8_t> output, std::stop_token stop)
{
    return fill(output, stop) == output.size();
}

uint64_t GzipReader::skipToEnd(uint64_t limit, std::stop_token stop)
{
    std::array<uint8_t, 16384> scratch;
    uint64_t skipped = 0;
    while (!streamEnded && skipped <= limit) {
        skipped += fill(scratch, stop);
    }
    return skipped;
}

void GzipReader::nextPiece()
{
    auto piece = input();
    inputEnded = piece.empty();
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
}

std::size_t GzipReader::fill(std::span<uint8_t> output, std::stop_token stop)
{
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    auto written = [&] { return output.size() - stream.avail_out; };
    for (;;) {
        checkStop(stop);
        // The stream's last bytes may fill the span in the same step that reads its trailer: the
        // span is still full, wherever the pieces of the input happened to end.
        if (stream.avail_out == 0 || streamEnded) {
            return written();
        }
        if (stream.avail_in == 0 && !inputEnded) {
            nextPiece();
        }
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK) {
            continue;
        }
        // zlib reports the end once it has checked the trailer.
        if (result == Z_STREAM_END) {
            requireNothingAfterTheStream(stop);
            streamEnded = true;
            continue;
        }
        // No progress: it needs more input, which the next turn fetches.
        if (result == Z_BUF_ERROR && !inputEnded && stream.avail_in == 0) {
            continue;
        }
        // A stream that is cut off, in its data or its trailer, leaves zlib without input and
        // without a message.
        fail(stream.msg != nullptr ? stream.msg
             : result == Z_BUF_ERROR ? "unexpected end of compressed data"
                                     : zError(result));
    }
}

// A package is one gzip member and nothing else. Bytes after it (another member, padding, or
// anything else) would never be unpacked, so their presence is a damaged package; the whole
// input is read, so that they are found however the pieces fall.
void GzipReader::requireNothingAfterTheStream(std::stop_token stop)
{
    for (;;) {
        if (stream.avail_in > 0) {
            fail("data after the end of the compressed stream");
        }
        if (inputEnded) {
            return;
        }
        checkStop(stop);
        nextPiece();
    }
}

} // namespace vx7::updater
