#include "tests/support/tar_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace vx7::testing {

namespace {

void putOctal(uint8_t* field, std::size_t width, uint64_t value)
{
    // Formatted apart and cut to the field, which ends in NUL; a value too large for it keeps
    // its leading digits.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
    std::memcpy(field, digits, width - 1);
    field[width - 1] = 0;
}

} // namespace

std::vector<uint8_t> tarArchive(const std::vector<TarEntry>& entries, int endBlocks)
{
    std::vector<uint8_t> archive;
    for (const auto& entry : entries) {
        uint8_t header[512] = {};
        std::memcpy(header, entry.name.data(), std::min<std::size_t>(entry.name.size(), 100));
        putOctal(header + 100, 8, entry.mode);
        putOctal(header + 108, 8, 0);
        putOctal(header + 116, 8, 0);
        putOctal(header + 124, 12, entry.declaredSize.value_or(entry.data.size()));
        putOctal(header + 136, 12, 0);
        header[156] = static_cast<uint8_t>(entry.type);
        std::memcpy(header + 257, entry.magicAndVersion.data(), std::min<std::size_t>(entry.magicAndVersion.size(), 8));
        std::memcpy(header + 345, entry.prefix.data(), std::min<std::size_t>(entry.prefix.size(), 155));
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (uint8_t byte : header) {
            sum += byte;
        }
        putOctal(header + 148, 7, sum);
        archive.insert(archive.end(), header, header + 512);
        archive.insert(archive.end(), entry.data.begin(), entry.data.end());
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    }
    archive.resize(archive.size() + 512 * static_cast<std::size_t>(std::max(endBlocks, 0)), 0);
    return archive;
}

std::vector<uint8_t> gzip(const std::vector<uint8_t>& bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::vector<uint8_t> output(deflateBound(&stream, bytes.size()) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int result = deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return output;
}

} // namespace vx7::testing
