// Text conversion and the edit distance on words from outside (queries, dictionary words).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <spdlog/spdlog.h>

#include "src/util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
    (void)quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto half = text.substr(0, size / 2);
    auto utf16 = vx7::util::toUtf16(text);
    vx7::util::toUtf8(utf16);
    vx7::util::levenshteinDistance(vx7::util::toUtf16(half), utf16);
    // The bytes taken as UTF-16 units, unpaired surrogates included.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    vx7::util::toUtf8(units);
    return 0;
}
