/*
 * Tests inflate, which decodes raw deflate for a given windowBits with an optional output limit,
 * and gunzip and mimeType. The deflate helper compresses with zlib in one Z_FINISH call into a
 * buffer sized by deflateBound, so tests can build raw streams with -15 and gzip streams with 31
 * from patterned input. Round trips, trailing data, damaged or mismatched input, and a small
 * stream of zeros larger than the limit check what each function returns or throws.
 */
#include "src/util/inflate.h"

#include <stdexcept>

#include <gtest/gtest.h>
#include <zlib.h>

#include "src/util/mime_type.h"
#include "tests/support/compressed_zeros.h"

namespace {

using vx7::util::gunzip;
using vx7::util::inflate;
using vx7::util::mimeType;

std::vector<uint8_t> deflate(const std::vector<uint8_t>& input, int windowBits)
{
    z_stream stream{};
    // A windowBits of -15 gives a raw stream with no header; 31, that is 15 plus 16, adds the gzip
    // header and trailer.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The 32 extra bytes are spare room, so a single Z_FINISH call can end the stream, as the next
    // check requires.
    std::vector<uint8_t> out(deflateBound(&stream, input.size()) + 32);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<uint8_t> pattern(std::size_t size)
{
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Steps by 7 and shifts by one every 300 positions, so the data compresses without being
        // one short repeat; index 301 gives (2107 + 1) & 0xff = 0x3C.
        data[i] = static_cast<uint8_t>((i * 7 + i / 300) & 0xff);
    }
    return data;
}

uint32_t size32(const std::vector<uint8_t>& v)
{
    // The functions take a 32-bit length, and every input here is far below that.
    return static_cast<uint32_t>(v.size());
}

TEST(Inflate, RoundTripsRawDeflateAndGzipOfSeveralSizes)
{
    // Sizes cover empty input, one byte, exact multiples of 16384 and an uneven larger size.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{3 * 16384},
                             std::size_t{100000}}) {
        auto data = pattern(size);
        auto raw = deflate(data, -15);
        EXPECT_EQ(inflate(raw.data(), size32(raw), -15), data) << size;
        auto gz = deflate(data, 31);
        EXPECT_EQ(gunzip(gz.data(), size32(gz)), data) << size;
    }
}

TEST(Inflate, IgnoresWhatFollowsTheStream)
{
    auto data = pattern(1000);
    auto gz = deflate(data, 31);
    auto second = deflate(pattern(10), 31);
    // A second gzip member and a stray byte follow the first stream, and only the first member's
    // data comes back.
    gz.insert(gz.end(), second.begin(), second.end());
    gz.push_back(0x42);
    EXPECT_EQ(gunzip(gz.data(), size32(gz)), data);
}

TEST(Inflate, FailsOnEmptyTruncatedCorruptOrMismatchedInput)
{
    auto data = pattern(50000);
    auto gz = deflate(data, 31);
    auto raw = deflate(data, -15);
    auto corrupt = gz;
    // Six bytes from the end falls inside the gzip trailer's CRC-32, which comes before the 4-byte
    // length.
    corrupt[corrupt.size() - 6] ^= 0xff; // damages the check value
    // Empty input, half a stream, a bad checksum and raw deflate with no gzip header each raise
    // domain_error with the same message.
    std::vector<std::vector<uint8_t>> gzipCases = {
        {},
        {gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2)},
        corrupt,
        raw,
    };
    for (const auto& input : gzipCases) {
        try {
            gunzip(input.data(), size32(input));
            ADD_FAILURE() << "no failure for " << input.size() << " bytes";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "Decompression failed");
        }
    }
    // Reading a gzip stream as raw deflate fails as well.
    EXPECT_THROW(inflate(gz.data(), size32(gz), -15), std::domain_error);
    // An invalid windowBits surfaces as bad_alloc rather than domain_error.
    EXPECT_THROW(inflate(raw.data(), size32(raw), 99), std::bad_alloc);
}

TEST(Inflate, StopsAsADamagedStreamOnceTheOutputPassesTheLimit)
{
    // A megabyte and one byte of zeros in about a kilobyte.
    constexpr std::size_t limit = std::size_t{1} << 20;
    auto bomb = vx7::testing::deflatedZeros(limit + 1, -15);
    ASSERT_LT(bomb.size(), std::size_t{2048});
    try {
        // Going past the limit raises the same domain_error and message as damaged input, not a
        // separate error.
        inflate(bomb.data(), size32(bomb), -15, limit);
        ADD_FAILURE() << "inflated";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Decompression failed");
    }
    auto data = pattern(100000);
    auto raw = deflate(data, -15);
    EXPECT_EQ(inflate(raw.data(), size32(raw), -15, data.size()), data);
    // The limit is inclusive: exactly 100000 bytes of output passes, and a limit of 99999 throws.
    EXPECT_THROW(inflate(raw.data(), size32(raw), -15, data.size() - 1), std::domain_error);
}

TEST(MimeType, LooksUpTheLastExtensionExactly)
{
    // Only the text after the last dot picks a type, matched exactly as written. Upper case, .htm,
    // .jpeg, a dot only in a folder name, a trailing dot and no dot at all each give
    // application/octet-stream.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"index.html", "text/html; charset=UTF-8"},
        {"a/b/app.js", "text/javascript"},
        {"s.css", "text/css"},
        {"i.png", "image/png"},
        {"i.jpg", "image/jpeg"},
        {"i.svg", "image/svg+xml"},
        {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},
        {"web.tar.gz", "application/octet-stream"},
        {"INDEX.HTML", "application/octet-stream"},
        {"page.htm", "application/octet-stream"},
        {"photo.jpeg", "application/octet-stream"},
        {"dir.html/file", "application/octet-stream"},
        {"name.", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (auto [path, type] : cases) {
        EXPECT_EQ(mimeType(path), type) << path;
    }
}

} // namespace
