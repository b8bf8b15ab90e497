#include "src/app/offline/pattern_walk.h"

namespace vx7::app::offline {

PatternWalk::PatternWalk(const PatternDistance& pattern, std::size_t shortest)
    : pattern(pattern), patternLength(static_cast<int>(pattern.length())), shortest(shortest)
{
    // Before any text, the pattern's first i units lie i edits away: every step is one up.
    columns[0] = {~uint64_t{0}, 0, 0, 0, 0};
}

uint32_t PatternWalk::distanceAt(std::size_t j) const
{
    const Column& column = columns[j];
    const int row = column.anchorRow;
    if (row >= patternLength) {
        return static_cast<uint32_t>(column.anchorDistance);
    }
    const uint64_t below = walk_steps::lowBits(patternLength - row);
    return static_cast<uint32_t>(column.anchorDistance +
                                 walk_steps::sum((column.positive >> row) & below, (column.negative >> row) & below));
}

} // namespace vx7::app::offline
