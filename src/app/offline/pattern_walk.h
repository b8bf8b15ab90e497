#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/app/offline/pattern_distance.h"

namespace vx7::app::offline {

// A walk with one pattern over texts in order of their units, whatever their lengths: each
// beginning read keeps its column of the distance table as bits (one step of the same cost
// whatever the distance sought), with the least distance in which a text that begins so can
// still end. A beginning shared with the previous text is not read again. Each walk of a
// pattern has its own; the pattern must outlive it.
class PatternWalk {
public:
    // A walk for texts at least shortest long, whose limits are at most most: a distance above
    // most is only known to lie above it.
    PatternWalk(const PatternDistance& pattern, std::size_t shortest, uint32_t most);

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
    // A column of a longer pattern: the vertical steps of the distance table (bit i - 1 for the
    // step from row i - 1 to row i, as in PatternDistance), and the distance of one cell, on the
    // diagonal that the longest length it was read for ends on (or the top cell), from which the
    // next column's is found without counting the steps above it.
    struct Column {
        uint64_t positive;
        uint64_t negative;
        int anchorRow;
        int anchorDistance;
    };

    // Reads the unit after the first j units into column j + 1, for texts of a length in
    // [shortest, longest]; j < longest, and longest at most that of column j. Sets the column's
    // floor (as a number, or as its rows' bounds): the least distance in which a text that begins
    // with its units and whose length lies within those lengths can end.
    void step(std::size_t j, char16_t unit, std::size_t shortest, std::size_t longest);
    void stepBits(std::size_t j, char16_t unit, std::size_t shortest, std::size_t longest);
    // The distance of the text read to its end at j units from the whole pattern.
    uint32_t distanceAt(std::size_t j) const;
    // Whether column j's floor is at most the limit.
    bool within(std::size_t j, uint32_t limit) const;

    const PatternDistance& pattern;
    int patternLength;
    std::size_t shortest;
    // floors[j]: the floor of column j of a pattern kept as bits.
    std::array<uint32_t, PatternDistance::maxTextLength + 1> floors;
    // columns[j] or cells[j]: the column after j units of the walk's text; valid up to valid - 1.
    std::array<Column, PatternDistance::maxTextLength + 1> columns;
    std::size_t valid = 1;

#if defined(__SSE2__)
    // A pattern of at most 16 units keeps its columns as one byte per cell below the top one
    // (which is j), all computed at once: a step costs a few instructions more than the bits'
    // core and needs no counting of steps for the least distance.
    static constexpr int cellRows = 16;
    bool byCells;
    void stepCells(std::size_t j, char16_t unit, std::size_t shortest, std::size_t longest);
    // What reading a unit costs at each row: 0 where the pattern holds it, else 1.
    __m128i costs(char16_t unit) const;
    // One vector in a structure, as an array of vectors loses their alignment.
    struct Bytes {
        __m128i lanes;
    };
    std::array<Bytes, 256> lowCosts;
    // What leaving out 1, 2, 4 and 8 units of the pattern costs, by row: the rows that would come
    // from above the top cost the highest distance, so that they never count.
    std::array<Bytes, 4> reachCosts;
    // Whether a run of eight or more units left out can lie within most; a shorter run needs one
    // doubling of the reach less.
    bool longReach;
    std::array<Bytes, PatternDistance::maxTextLength + 1> cells;
    // bounds[j]: for column j's floor, what a text that ends through each row adds up to at least
    // (its cell and what the lengths add), the highest distance in the rows no text of those
    // lengths ends through, and the top cell in the first row's place when it is nearer: a limit
    // is tested against all rows at once, without finding their least.
    std::array<Bytes, PatternDistance::maxTextLength + 1> bounds;
#endif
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

#if defined(__SSE2__)
// 16 bytes of 255 then 17 of 0, then 16 of 255: the lanes below or from a row, as loads at an
// offset.
alignas(16) inline constexpr std::array<uint8_t, 49> highestAndNone = [] {
    std::array<uint8_t, 49> bytes{};
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        bytes[at] = at < 16 || at >= 33 ? 0xFF : 0;
    }
    return bytes;
}();

// 255 in the lanes below count (at most 16), 0 in the others.
inline __m128i highestBelow(int count)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(highestAndNone.data() + 16 - count));
}

// 255 in the lanes from first (at most 16) on, 0 below.
inline __m128i highestFrom(int first)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(highestAndNone.data() + 33 - first));
}
#endif

} // namespace walk_steps

// A step is the walk's inner work: called rather than inlined, it cost the walk about a tenth.
[[gnu::always_inline]] inline void PatternWalk::step(std::size_t j, char16_t unit, std::size_t shortestLength,
                                                     std::size_t longest)
{
#if defined(__SSE2__)
    if (byCells) {
        stepCells(j, unit, shortestLength, longest);
        return;
    }
#endif
    stepBits(j, unit, shortestLength, longest);
}

#if defined(__SSE2__)
inline __m128i PatternWalk::costs(char16_t unit) const
{
    if (unit < lowCosts.size()) {
        return lowCosts[unit].lanes;
    }
    const uint64_t matches = pattern.matches(unit);
    alignas(16) std::array<uint8_t, cellRows> bytes;
    for (int row = 0; row < cellRows; ++row) {
        bytes[static_cast<std::size_t>(row)] = static_cast<uint8_t>(((matches >> row) & 1) ^ 1);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

[[gnu::always_inline]] inline void PatternWalk::stepCells(std::size_t j, char16_t unit, std::size_t shortestLength,
                                                          std::size_t longest)
{
    // Lane i holds row i + 1. Cells saturate at 255, far above any distance sought.
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i before = cells[j].lanes;
    // A match or substitution from the row above in the previous column (the top one is j), or a
    // unit of the text left out.
    const __m128i above = _mm_or_si128(_mm_slli_si128(before, 1), _mm_cvtsi32_si128(static_cast<int>(j)));
    __m128i after = _mm_min_epu8(_mm_adds_epu8(above, costs(unit)), _mm_adds_epu8(before, ones));
    // A unit of the pattern left out: each row at most one more than the row above, in doublings
    // of the reach. A cell within most is the end of a run of at most most left-out units from
    // cells within it, so those stay exact, and the others never come within it.
    after = _mm_min_epu8(after, _mm_adds_epu8(_mm_slli_si128(after, 1), reachCosts[0].lanes));
    after = _mm_min_epu8(after, _mm_adds_epu8(_mm_slli_si128(after, 2), reachCosts[1].lanes));
    after = _mm_min_epu8(after, _mm_adds_epu8(_mm_slli_si128(after, 4), reachCosts[2].lanes));
    if (longReach) {
        after = _mm_min_epu8(after, _mm_adds_epu8(_mm_slli_si128(after, 8), reachCosts[3].lanes));
    }
    cells[j + 1].lanes = after;

    // The least distance lies in the rows [first, last], as in stepBits: lanes first - 1 to
    // last - 1, and the top cell when first is 0.
    const int column = static_cast<int>(j) + 1;
    const int first = std::max(0, patternLength - static_cast<int>(longest) + column);
    const int least = static_cast<int>(std::max<std::size_t>(shortestLength, j + 1)) - column;
    const int last = std::max(first, patternLength - least);
    const __m128i outside = _mm_or_si128(walk_steps::highestBelow(std::max(0, first - 1)), walk_steps::highestFrom(last));
    __m128i rows = _mm_or_si128(after, outside);
    if (first == 0) {
        const __m128i top =
            _mm_or_si128(_mm_cvtsi32_si128(std::min(column, 0xFF)), walk_steps::highestFrom(1));
        rows = _mm_min_epu8(rows, top);
    }
    if (least > patternLength) {
        rows = _mm_adds_epu8(rows, _mm_set1_epi8(static_cast<char>(std::min(least - patternLength, 0xFF))));
    }
    bounds[j + 1].lanes = rows;
}
#endif

inline bool PatternWalk::within(std::size_t j, uint32_t limit) const
{
#if defined(__SSE2__)
    if (byCells) {
        // Cells saturate at the highest distance, which only a limit as high reaches.
        if (limit >= 0xFF) {
            return true;
        }
        const __m128i over = _mm_subs_epu8(bounds[j].lanes, _mm_set1_epi8(static_cast<char>(limit)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0;
    }
#endif
    return floors[j] <= limit;
}

inline void PatternWalk::stepBits(std::size_t j, char16_t unit, std::size_t shortestLength, std::size_t longest)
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
    floors[j + 1] = static_cast<uint32_t>(lowest + std::max(0, least - patternLength));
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

// In the walk's own loop: a call's passing of its arguments costs a word read a few percent.
[[gnu::always_inline]] inline PatternWalk::Descent
PatternWalk::descend(std::u16string_view text, std::size_t shared, uint32_t limit, uint32_t branchLimit,
                     std::size_t longest, std::size_t alone)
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
