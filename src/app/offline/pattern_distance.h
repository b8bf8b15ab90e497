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
    // Texts must be shorter than this.
    static constexpr std::size_t maxTextLength = 256;

    explicit PatternDistance(std::u16string_view pattern);

    struct Result {
        // Exact when at most the limit, otherwise some value above it.
        uint32_t distance;
        // When not 0: every text of the same length that begins with these many units of this
        // one is beyond the limit as well.
        std::size_t deadPrefix;
    };

    // shared is how many units at the start of text equal those of the previous text.
    Result distance(std::u16string_view text, std::size_t shared, uint32_t limit);

    std::size_t length() const { return static_cast<std::size_t>(patternLength); }

    // The pattern's positions that hold the unit, as bits.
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

private:
    struct Column {
        uint64_t positive;
        uint64_t negative;
        uint32_t score;
    };

    // Whether no continuation of the text through this column can end within the limit.
    bool beyondLimit(const Column& column, std::size_t j, std::size_t n, uint32_t limit) const;

    int patternLength;
    std::array<uint64_t, 256> low{};
    std::vector<std::pair<char16_t, uint64_t>> high;
    uint64_t lastBit;
    uint64_t mask;
    // columns[j]: the state after j units of the previous text; valid up to validColumns - 1.
    std::array<Column, maxTextLength + 1> columns;
    std::size_t validColumns = 1;
};

} // namespace vx7::app::offline
