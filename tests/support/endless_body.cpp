#include "tests/support/endless_body.h"

#include <string>
#include <vector>

#include <httplib.h>

#include "tests/support/compressed_zeros.h"

namespace vx7::testing {

namespace {

constexpr std::size_t zerosPerChunk = std::size_t{1} << 20;

struct GzipChunks {
    std::vector<uint8_t> first; // the gzip header and the first megabyte of zeros
    std::vector<uint8_t> next; // a further megabyte, valid after any run of zeros
};

// Compressed once: after the first chunk every megabyte of zeros refers only to zeros before it,
// so one compressed chunk serves again and again.
const GzipChunks& gzipChunks()
{
    static const GzipChunks chunks = [] {
        ZerosDeflater deflater(31);
        auto first = deflater.next(zerosPerChunk);
        return GzipChunks{first, deflater.next(zerosPerChunk)};
    }();
    return chunks;
}

} // namespace

void EndlessBody::answer(httplib::Response& response)
{
    bool gzip = encoding_ == Encoding::gzip;
    if (gzip) {
        response.set_header("Content-Encoding", "gzip");
    }
    static const std::vector<uint8_t> zeros(zerosPerChunk);
    response.set_chunked_content_provider(
        "application/octet-stream", [gzip, sent = sent_, decoded = decoded_](std::size_t offset, httplib::DataSink& sink) {
            const auto& chunk = !gzip ? zeros : offset == 0 ? gzipChunks().first : gzipChunks().next;
            if (!sink.write(reinterpret_cast<const char*>(chunk.data()), chunk.size())) {
                return false;
            }
            *sent += chunk.size();
            *decoded += gzip ? zerosPerChunk : chunk.size();
            return true;
        });
}

} // namespace vx7::testing
