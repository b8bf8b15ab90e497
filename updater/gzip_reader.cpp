#include "updater/gzip_reader.h"

#include <stdexcept>
#include <string>

namespace vx7::updater {

GzipReader::GzipReader(CompressedInput input) : input(std::move(input))
{
    // 31: a gzip wrapper is required.
    if (inflateInit2(&stream, 31) != Z_OK) {
        throw std::runtime_error("Decompression error: cannot initialise");
    }
}

GzipReader::~GzipReader()
{
    inflateEnd(&stream);
}

bool GzipReader::read(std::span<uint8_t> output, std::stop_token stop)
{
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    for (;;) {
        if (stop.stop_requested()) {
            throw std::runtime_error("Decompression error: Operation cancelled");
        }
        if (stream.avail_out == 0) {
            return true;
        }
        if (stream.avail_in == 0 && !inputEnded) {
            auto piece = input();
            inputEnded = piece.empty();
            stream.next_in = const_cast<Bytef*>(piece.data());
            stream.avail_in = static_cast<uInt>(piece.size());
        }
        int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK) {
            continue;
        }
        // The stream's last bytes may fill the span in the same step that reads its trailer: the
        // span is still full, wherever the pieces of the input happened to end.
        if (result == Z_STREAM_END) {
            return stream.avail_out == 0;
        }
        // No progress: it needs more input, which the next turn fetches.
        if (result == Z_BUF_ERROR && !inputEnded && stream.avail_in == 0) {
            continue;
        }
        // A stream that is cut off leaves zlib without input and without a message.
        std::string reason = stream.msg != nullptr ? stream.msg
                             : result == Z_BUF_ERROR ? "unexpected end of compressed data"
                                                     : zError(result);
        throw std::runtime_error("Decompression error: " + reason);
    }
}

} // namespace vx7::updater
