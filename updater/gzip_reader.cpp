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
    startMember();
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
        // zlib reports a member's end once it has checked its trailer.
        if (result == Z_STREAM_END) {
            if (anotherMemberFollows(stop)) {
                inflateReset(&stream);
                firstMember = false;
                startMember();
            } else {
                streamEnded = true;
            }
            continue;
        }
        // No progress: it needs more input, which the next turn fetches.
        if (result == Z_BUF_ERROR && !inputEnded && stream.avail_in == 0) {
            continue;
        }
        // What follows a member without being the header of another (zero padding, say) would
        // never be unpacked: a damaged package, as any bytes after the stream.
        if (!firstMember && header.done != 1) {
            fail("data after the end of the compressed stream");
        }
        // A stream that is cut off, in its data or its trailer, leaves zlib without input and
        // without a message.
        fail(stream.msg != nullptr ? stream.msg
             : result == Z_BUF_ERROR ? "unexpected end of compressed data"
                                     : zError(result));
    }
}

void GzipReader::startMember()
{
    header = gz_header{};
    inflateGetHeader(&stream, &header);
}

// The input is read on until a byte arrives or it ends, so that the answer does not depend on
// where its pieces end.
bool GzipReader::anotherMemberFollows(std::stop_token stop)
{
    for (;;) {
        if (stream.avail_in > 0) {
            return true;
        }
        if (inputEnded) {
            return false;
        }
        checkStop(stop);
        nextPiece();
    }
}

} // namespace vx7::updater
