#include "src/app/offline/pattern_distance.h"

#include <algorithm>
#include <cstdlib>

namespace vx7::app::offline {

namespace {

// Whether fewer than count bits are set; cheap for the small counts asked here, and without
// the popcount instruction that the baseline instruction set lacks.
bool fewerFallsThan(uint64_t bits, std::size_t count)
{
    for (std::size_t cleared = 1; cleared < count && bits != 0; ++cleared) {
        bits &= bits - 1;
    }
    return bits == 0;
}

int bitCount(uint64_t bits)
{
    bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

uint64_t lowBits(int count)
{
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

} // namespace

PatternDistance::PatternDistance(std::u16string_view pattern)
    : patternLength(static_cast<int>(pattern.size())), lastBit(uint64_t{1} << (pattern.size() - 1)),
      mask(pattern.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << pattern.size()) - 1)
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
    columns[0] = {~uint64_t{0}, 0, static_cast<uint32_t>(pattern.size())};
}

bool PatternDistance::beyondLimit(const Column& column, std::size_t j, std::size_t n, uint32_t limit) const
{
    // Worth its cost only while the limit is small.
    if (limit > 3) {
        return false;
    }
    // Any path through column j goes on from some cell (i, j) and pays at least the difference
    // of what is left of pattern and text; only cells within the limit of the final diagonal
    // can end within it.
    const int band = static_cast<int>(limit);
    const int left = static_cast<int>(n - j);
    const int first = std::max(0, patternLength - left - band);
    const int last = std::min(patternLength, patternLength - left + band);
    const uint64_t above = lowBits(first);
    int value = static_cast<int>(j) + bitCount(column.positive & above) - bitCount(column.negative & above);
    int best = value + std::abs(patternLength - first - left);
    for (int i = first + 1; i <= last && best > band; ++i) {
        value += static_cast<int>((column.positive >> (i - 1)) & 1) - static_cast<int>((column.negative >> (i - 1)) & 1);
        best = std::min(best, value + std::abs(patternLength - i - left));
    }
    return best > band;
}

PatternDistance::Result PatternDistance::distance(std::u16string_view text, std::size_t shared, uint32_t limit)
{
    std::size_t j = std::min(shared, validColumns - 1);
    // Kept in scalars: copying the whole state through memory each step stalls.
    uint64_t positive = columns[j].positive;
    uint64_t negative = columns[j].negative;
    uint32_t score = columns[j].score;
    const std::size_t n = text.size();
    while (j < n) {
        // One column of the distance table, as vertical deltas (Myers; Hyyrö's global form).
        const uint64_t eq = matches(text[j]);
        const uint64_t xv = eq | negative;
        const uint64_t xh = (((eq & positive) + positive) ^ positive) | eq;
        uint64_t ph = negative | ~(xh | positive);
        uint64_t mh = positive & xh;
        // Branch-free: which way the last cell moves is not predictable.
        score = score + static_cast<uint32_t>((ph & lastBit) != 0) - static_cast<uint32_t>((mh & lastBit) != 0);
        ph = (ph << 1) | 1;
        mh <<= 1;
        positive = mh | ~(xv | ph);
        negative = ph & xv;
        ++j;
        Column& column = columns[j];
        column.positive = positive;
        column.negative = negative;
        column.score = score;
        // Lower bounds of the final distance from this column: the column's top cell is j and
        // each falling step lowers it by one at most; the last cell falls by one per unit left.
        if ((j > limit && fewerFallsThan(negative & mask, j - limit)) || score > uint64_t{limit} + (n - j) ||
            beyondLimit(column, j, n, limit)) {
            validColumns = j + 1;
            return {limit + 1, j};
        }
    }
    validColumns = n + 1;
    return {score, 0};
}

} // namespace vx7::app::offline
