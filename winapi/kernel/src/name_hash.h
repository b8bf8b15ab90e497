#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace winapi::detail {

// A short, stable file name for a name of any length: 16 hexadecimal digits of its 64-bit
// FNV-1a hash over the UTF-16 units.
inline std::string hashedName(std::u16string_view name)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char16_t unit : name) {
        for (int shift : {0, 8}) {
            hash ^= static_cast<uint8_t>(unit >> shift);
            hash *= 0x100000001b3ULL;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace winapi::detail
