#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/app/offline/pattern_distance.h"

namespace vx7::app::offline {

// A walk with one pattern over texts in order of their units, whatever their lengths: each
// beginning read keeps its column of the distance table as bits (one step of the same cost
// whatever the distance sought), with the least distance in which a text that begins so can
// still end. A beginning shared with the previous text is not read again. Each walk of a
// pattern has its own; the pattern must outlive it.
class PatternWalk {
public:
    // A walk for texts at least shortest long.
    PatternWalk(const PatternDistance& pattern, std::size_t shortest);

    struct Descent {
        // When not 0: no text that begins with these many units of this one and whose length
        // lies within the walk's lengths ends within the limit.
        std::size_t deadPrefix;
        // The distance of the text when it was read to its end (deadPrefix 0).
        uint32_t distance;
    };

    // The next text of the walk: reads it past what it shares with the previous one and stops
    // at the first beginning that no text of a length in [shortest, longest] can continue
    // within the limit: the shared beginning within limit, the longer ones within branchLimit
    // (at most limit). longest must be below PatternDistance::maxTextLength, and hold for every
    // text after this one that shares more with it than it shares with the one before it. No
    // text after this one shares more than alone units with it: past them, its own length rules.
    Descent descend(std::u16string_view text, std::size_t shared, uint32_t limit, uint32_t branchLimit,
                    std::size_t longest, std::size_t alone);

    // As descend, for a text of which only the unit after the shared beginning is at hand:
    // reads that unit, for texts of a length in [shortest, longest]. A deadPrefix of 0 means
    // the text may go on; it is then given to descend with one unit more shared.
    std::size_t branch(std::size_t shared, char16_t unit, uint32_t limit, uint32_t branchLimit, std::size_t shortest,
                       std::size_t longest);

private:
    // A column: the vertical steps of the distance table (bit i - 1 for the step from row i - 1
    // to row i, as in PatternDistance); the least distance in which a text that begins with the
    // column's units and whose length lies within the lengths it was read for can end; and the
    // distance of one cell, on the diagonal that the longest of those lengths ends on (or the
    // top cell), from which the next column's is found without counting the steps above it.
    struct Column {
        uint64_t positive;
        uint64_t negative;
        uint32_t floor;
        int anchorRow;
        int anchorDistance;
    };

    // Reads the unit after the first j units into column j + 1, for texts of a length in
    // [shortest, longest]; j < longest, and longest at most that of column j.
    void step(std::size_t j, char16_t unit, std::size_t shortest, std::size_t longest);
    // The distance of the text read to its end at j units from the whole pattern.
    uint32_t distanceAt(std::size_t j) const;
    bool within(std::size_t j, uint32_t limit) const { return columns[j].floor <= limit; }

    const PatternDistance& pattern;
    int patternLength;
    std::size_t shortest;
    // columns[j]: the column after j units of the walk's text; valid up to valid - 1.
    std::array<Column, PatternDistance::maxTextLength + 1> columns;
    std::size_t valid = 1;
};

namespace walk_steps {

inline uint64_t lowBits(int count)
{
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// Four rows of a column's steps (four bits of the ups, then four of the downs): their sum and
// the lowest sum of their first 0 to 4.
struct FourSteps {
    int8_t sum;
    int8_t lowest;
};

inline constexpr std::array<FourSteps, 256> fourSteps = [] {
    std::array<FourSteps, 256> table{};
    for (int index = 0; index < 256; ++index) {
        int sum = 0;
        int lowest = 0;
        for (int bit = 0; bit < 4; ++bit) {
            sum += ((index >> bit) & 1) - ((index >> (bit + 4)) & 1);
            lowest = std::min(lowest, sum);
        }
        table[static_cast<std::size_t>(index)] = {static_cast<int8_t>(sum), static_cast<int8_t>(lowest)};
    }
    return table;
}();

inline FourSteps fourAt(uint64_t ups, uint64_t downs)
{
    return fourSteps[static_cast<std::size_t>((ups & 15) | ((downs & 15) << 4))];
}

// The sum of the steps: ups less downs.
inline int sum(uint64_t ups, uint64_t downs)
{
    int total = 0;
    for (; (ups | downs) != 0; ups >>= 4, downs >>= 4) {
        total += fourAt(ups, downs).sum;
    }
    return total;
}

// The lowest sum of the first 0 or more steps; eight at once, as most bands are narrow.
inline int lowestSum(uint64_t ups, uint64_t downs)
{
    const FourSteps first = fourAt(ups, downs);
    const FourSteps second = fourAt(ups >> 4, downs >> 4);
    int lowest = std::min<int>(first.lowest, first.sum + second.lowest);
    int total = first.sum + second.sum;
    for (ups >>= 8, downs >>= 8; (ups | downs) != 0; ups >>= 4, downs >>= 4) {
        const FourSteps four = fourAt(ups, downs);
        lowest = std::min(lowest, total + four.lowest);
        total += four.sum;
    }
    return lowest;
}

} // namespace walk_steps

inline void PatternWalk::step(std::size_t j, char16_t unit, std::size_t shortestLength, std::size_t longest)
{
    using walk_steps::lowBits;
    // One column of the distance table as in PatternDistance::distance; rightUp and rightDown
    // hold the horizontal steps, bit i for row i.
    const Column& before = columns[j];
    const uint64_t eq = pattern.matches(unit);
    const uint64_t xv = eq | before.negative;
    const uint64_t xh = (((eq & before.positive) + before.positive) ^ before.positive) | eq;
    const uint64_t rightUp = (before.negative | ~(xh | before.positive)) << 1 | 1;
    const uint64_t rightDown = (before.positive & xh) << 1;
    Column& after = columns[j + 1];
    const uint64_t positive = rightDown | ~(xv | rightUp);
    const uint64_t negative = rightUp & xv;
    after.positive = positive;
    after.negative = negative;

    // From cell (i, j) a text of length n ends no nearer than the cell's distance plus the
    // difference of m - i and n - j. Above the row m - (longest - j), where that difference is
    // the least for the longest text, each row down lowers the sum by 0 to 2; below the row
    // m - (shortest - j) each raises it by 0 to 2. So the least sum lies in the rows between,
    // where the difference is 0 for some length (or at the top when even the shortest text
    // leaves more units than the pattern has).
    const int column = static_cast<int>(j) + 1;
    const int first = std::max(0, patternLength - static_cast<int>(longest) + column);
    const int least = static_cast<int>(std::max<std::size_t>(shortestLength, j + 1)) - column;
    const int last = std::max(first, patternLength - least);
    int distance = column;
    if (first > 0) {
        // The row above first lies on the diagonal the previous column's anchor lies on, or
        // below it when the longest length has shrunk: one diagonal step, then the rows between.
        const int row = before.anchorRow;
        const auto bit = [row](uint64_t bits) { return static_cast<int>((bits >> row) & 1); };
        distance = before.anchorDistance + bit(rightUp) + bit(positive) - bit(rightDown) - bit(negative);
        if (first > row + 1) {
            const uint64_t between = lowBits(first - row - 1);
            distance += walk_steps::sum((positive >> (row + 1)) & between, (negative >> (row + 1)) & between);
        }
    }
    after.anchorRow = first;
    after.anchorDistance = distance;
    int lowest = distance;
    if (last > first) {
        const uint64_t rows = lowBits(last - first);
        lowest += walk_steps::lowestSum((positive >> first) & rows, (negative >> first) & rows);
    }
    after.floor = static_cast<uint32_t>(lowest + std::max(0, least - patternLength));
}

inline std::size_t PatternWalk::branch(std::size_t shared, char16_t unit, uint32_t limit, uint32_t branchLimit,
                                       std::size_t shortestLength, std::size_t longest)
{
    std::size_t j = std::min({shared, valid - 1, longest});
    // The limit may have tightened since the shared beginning was read.
    if (!within(j, limit)) {
        valid = j + 1;
        return j;
    }
    if (j < shared) {
        // Not at hand: descend reads on from what is.
        return 0;
    }
    if (j == longest) {
        valid = j + 1;
        return j + 1;
    }
    step(j, unit, shortestLength, longest);
    ++j;
    valid = j + 1;
    return within(j, branchLimit) ? 0 : j;
}

inline PatternWalk::Descent PatternWalk::descend(std::u16string_view text, std::size_t shared, uint32_t limit,
                                                 uint32_t branchLimit, std::size_t longest, std::size_t alone)
{
    std::size_t j = std::min({shared, valid - 1, longest});
    if (!within(j, limit)) {
        valid = j + 1;
        return {j, 0};
    }
    const std::size_t n = text.size();
    while (j < n) {
        if (j == longest) {
            // Every text that goes on is longer than asked for.
            valid = j + 1;
            return {j + 1, 0};
        }
        if (j < alone) {
            step(j, text[j], shortest, longest);
        } else if (n >= shortest && n <= longest) {
            // Past where the next text parts from this one, only this one goes on.
            step(j, text[j], n, n);
        } else {
            valid = j + 1;
            return {j + 1, 0};
        }
        ++j;
        if (!within(j, branchLimit)) {
            valid = j + 1;
            return {j, 0};
        }
    }
    valid = n + 1;
    return {0, distanceAt(n)};
}

} // namespace vx7::app::offline
