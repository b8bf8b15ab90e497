/*
 * Builds ustar archives in memory for tests. tarHeader zeroes a 512-byte block and writes the name
 * (cut at 100 bytes), the size field (cut at 12) at offset 124, the type at 156 and the magic at
 * 257. makeTar gives each member a header whose size is 11 octal digits and a space, followed by
 * its data.
 */
#include "tests/frontend/tar_builder.h"

#include <algorithm>

#include <fmt/format.h>

namespace vx7::testing {

std::vector<uint8_t> tarHeader(const TarMember& member, std::string_view sizeField)
{
    std::vector<uint8_t> header(512, 0);
    std::copy_n(member.name.begin(), std::min<std::size_t>(member.name.size(), 100), header.begin());
    std::copy_n(sizeField.begin(), std::min<std::size_t>(sizeField.size(), 12), header.begin() + 124);
    header[156] = static_cast<uint8_t>(member.type);
    std::copy(member.magic.begin(), member.magic.end(), header.begin() + 257);
    return header;
}

std::vector<uint8_t> makeTar(const std::vector<TarMember>& members, bool endBlocks)
{
    std::vector<uint8_t> archive;
    for (const auto& member : members) {
        auto header = tarHeader(member, fmt::format("{:011o} ", member.data.size()));
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), member.data.begin(), member.data.end());
        // Pads each member to whole blocks: a 512-byte header plus 5 data bytes is 517, which
        // rounds up to 1024.
        archive.resize((archive.size() + 511) / 512 * 512, 0);
    }
    if (endBlocks) {
        archive.resize(archive.size() + 1024, 0);
    }
    return archive;
}

} // namespace vx7::testing
