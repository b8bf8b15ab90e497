#pragma once

// A program version: four numbers, most significant first, compared as numbers.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx7::updater {

class Version {
public:
    Version(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision)
        : components{major, minor, build, revision}
    {
    }
    // The text form: four numbers separated by "."; text after the fourth is ignored. A part
    // without digits throws std::invalid_argument "invalid stoul argument", one above 4294967295
    // std::out_of_range "stoul argument out of range".
    explicit Version(std::string_view text);
    explicit Version(std::u16string_view text);

    std::string toString() const;
    std::u16string toWString() const;

    auto operator<=>(const Version&) const = default;

    std::array<uint32_t, 4> components;
};

} // namespace vx7::updater
