#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vx7::app::offline {

// Edit distance between one pattern of at most 64 units and many texts, with the pattern's
// columns held as bits (one machine word per text unit). The work for the units a text shares
// at its start with the previous text is reused.
class PatternDistance {
public:
    static constexpr std::size_t maxPatternLength = 64;

    explicit PatternDistance(std::u16string_view pattern);

    // The distance when it is at most limit, otherwise some value above limit. shared is how
    // many units at the start of text equal those of the previous text.
    uint32_t distance(std::u16string_view text, std::size_t shared, uint32_t limit);

private:
    struct Column {
        uint64_t positive;
        uint64_t negative;
        uint32_t score;
    };

    uint64_t matches(char16_t unit) const
    {
        if (unit < low.size()) {
            return low[unit];
        }
        for (const auto& [character, mask] : high) {
            if (character == unit) {
                return mask;
            }
        }
        return 0;
    }

    std::array<uint64_t, 256> low{};
    std::vector<std::pair<char16_t, uint64_t>> high;
    uint64_t lastBit;
    // columns[j]: the state after j units of the previous text; valid up to validColumns - 1.
    std::vector<Column> columns;
    std::size_t validColumns = 1;
};

} // namespace vx7::app::offline
