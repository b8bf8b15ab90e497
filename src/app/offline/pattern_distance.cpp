#include "src/app/offline/pattern_distance.h"

#include <algorithm>

namespace vx7::app::offline {

PatternDistance::PatternDistance(std::u16string_view pattern) : lastBit(uint64_t{1} << (pattern.size() - 1))
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t unit = pattern[i];
        const uint64_t bit = uint64_t{1} << i;
        if (unit < low.size()) {
            low[unit] |= bit;
            continue;
        }
        auto found = std::find_if(high.begin(), high.end(), [unit](const auto& entry) { return entry.first == unit; });
        if (found == high.end()) {
            high.emplace_back(unit, bit);
        } else {
            found->second |= bit;
        }
    }
    columns.push_back({~uint64_t{0}, 0, static_cast<uint32_t>(pattern.size())});
}

uint32_t PatternDistance::distance(std::u16string_view text, std::size_t shared, uint32_t limit)
{
    if (columns.size() < text.size() + 1) {
        columns.resize(text.size() + 1);
    }
    std::size_t j = std::min(shared, validColumns - 1);
    Column column = columns[j];
    const std::size_t n = text.size();
    while (j < n) {
        // One column of the distance table, as vertical deltas (Myers; Hyyrö's global form).
        const uint64_t eq = matches(text[j]);
        const uint64_t xv = eq | column.negative;
        const uint64_t xh = (((eq & column.positive) + column.positive) ^ column.positive) | eq;
        uint64_t ph = column.negative | ~(xh | column.positive);
        uint64_t mh = column.positive & xh;
        if (ph & lastBit) {
            ++column.score;
        } else if (mh & lastBit) {
            --column.score;
        }
        ph = (ph << 1) | 1;
        mh <<= 1;
        column.positive = mh | ~(xv | ph);
        column.negative = ph & xv;
        ++j;
        columns[j] = column;
        // Each further unit lowers the score by at most one.
        if (column.score > uint64_t{limit} + (n - j)) {
            validColumns = j + 1;
            return column.score - static_cast<uint32_t>(n - j);
        }
    }
    validColumns = n + 1;
    return column.score;
}

} // namespace vx7::app::offline
