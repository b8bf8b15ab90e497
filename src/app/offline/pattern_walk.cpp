/*
 * Builds a walk's starting state and reads a finished text's distance. The constructor seeds
 * column 0 and, with SSE2 and a pattern of at most 16 units, fills the per-unit cost vectors, the
 * first column of cells and the reach costs that stepCells uses. distanceAt then reads the bottom
 * row of a column that descend has stepped to, either from its cells or from its anchor plus the
 * vertical steps below it.
 */
#include "src/app/offline/pattern_walk.h"

#include <bit>

namespace vx7::app::offline {

PatternWalk::PatternWalk(const PatternDistance& pattern, std::size_t shortest, uint32_t most)
    : pattern(pattern), patternLength(static_cast<int>(pattern.length())), shortest(shortest)
{
    // Zero is the floor of the empty beginning, so no limit rejects it.
    floors[0] = 0;
    // Before any text, the pattern's first i units lie i edits away: every step is one up.
    columns[0] = {~uint64_t{0}, 0, 0, 0};
#if defined(__SSE2__)
    // The cell path is taken only when every row of the pattern fits one byte lane.
    byCells = patternLength <= cellRows;
    if (byCells) {
        alignas(16) std::array<std::array<uint8_t, cellRows>, 256> bytes;
        for (auto& unitCosts : bytes) {
            unitCosts.fill(1);
        }
        // Each unit below 256 gets 0 in the lanes of the pattern positions holding it; countr_zero
        // turns each match bit into its lane.
        for (std::size_t unit = 0; unit < bytes.size(); ++unit) {
            for (uint64_t rows = pattern.matches(static_cast<char16_t>(unit)); rows != 0; rows &= rows - 1) {
                bytes[unit][static_cast<std::size_t>(std::countr_zero(rows))] = 0;
            }
        }
        alignas(16) std::array<uint8_t, cellRows> rows;
        // Column 0's cells: lane r holds r + 1, the distance of the pattern's first r + 1 units
        // from the empty text.
        for (int row = 0; row < cellRows; ++row) {
            rows[static_cast<std::size_t>(row)] = static_cast<uint8_t>(row + 1);
        }
        for (std::size_t unit = 0; unit < bytes.size(); ++unit) {
            lowCosts[unit].lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[unit].data()));
        }
        cells[0].lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.data()));
        bounds[0].lanes = _mm_setzero_si128();
        // Round r has reach 2^r: round 1 puts 0xFF in lanes 0 and 1 and 2 elsewhere, so the two
        // lanes the shift fills in stepCells never win the minimum.
        for (std::size_t round = 0; round < reachCosts.size(); ++round) {
            const int reach = 1 << round;
            alignas(16) std::array<uint8_t, cellRows> costs;
            for (int row = 0; row < cellRows; ++row) {
                costs[static_cast<std::size_t>(row)] = static_cast<uint8_t>(row < reach ? 0xFF : reach);
            }
            reachCosts[round].lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(costs.data()));
        }
        // A run of eight or more left-out units costs at least 8, so the fourth doubling matters
        // only when most is 8 or more.
        longReach = most >= 8;
    }
#else
    (void)most;
#endif
}

uint32_t PatternWalk::distanceAt(std::size_t j) const
{
#if defined(__SSE2__)
    if (byCells) {
        alignas(16) std::array<uint8_t, cellRows> rows;
        _mm_store_si128(reinterpret_cast<__m128i*>(rows.data()), cells[j].lanes);
        // Lane m - 1 holds row m, the whole pattern; an empty pattern is j edits from j units.
        return patternLength == 0 ? static_cast<uint32_t>(j) : rows[static_cast<std::size_t>(patternLength - 1)];
    }
#endif
    const Column& column = columns[j];
    const int row = column.anchorRow;
    // An anchor on the last row already holds the distance.
    if (row >= patternLength) {
        return static_cast<uint32_t>(column.anchorDistance);
    }
    // Otherwise add the steps from the anchor row down to row m, bits row to m - 1.
    const uint64_t below = walk_steps::lowBits(patternLength - row);
    return static_cast<uint32_t>(column.anchorDistance +
                                 walk_steps::sum((column.positive >> row) & below, (column.negative >> row) & below));
}

} // namespace vx7::app::offline
