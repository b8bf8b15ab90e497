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

    // The most edits a walk can look for.
    static constexpr uint32_t maxWalkLimit = 11;

    struct Descent {
        // When not 0: no text that begins with these many units of this one and whose length
        // lies within the walk's lengths ends within the limit.
        std::size_t deadPrefix;
        // The distance of the text when it was read to its end: exact when within the walk's
        // limit, otherwise some value above it.
        uint32_t distance;
    };

    // Starts a walk over texts in order of their units, whatever their lengths, that looks for
    // texts within the given number of edits (at most maxWalkLimit) and at least shortest long.
    void startWalk(uint32_t most, std::size_t shortest);

    // The next text of the walk: reads it past what it shares with the previous one and stops
    // at the first beginning that no text of a length in [shortest, longest] can continue
    // within the limit: the shared beginning within limit, the longer ones within branchLimit
    // (at most limit, and both at most the walk's; the limit never grows during a walk, and
    // rows beyond it are no longer kept). longest must be below maxTextLength, and
    // hold for every text after this one that shares more with it than it shares with the one
    // before it. No text after this one shares more than alone units with it: past them, its
    // own length rules.
    Descent descend(std::u16string_view text, std::size_t shared, uint32_t limit, uint32_t branchLimit,
                    std::size_t longest, std::size_t alone);

    // As descend, for a text of which only the unit after the shared beginning is at hand:
    // reads that unit, for texts of a length in [shortest, longest]. A deadPrefix of 0 means
    // the text may go on; it is then given to descend with one unit more shared.
    std::size_t branch(std::size_t shared, char16_t unit, uint32_t limit, uint32_t branchLimit, std::size_t shortest,
                       std::size_t longest);

private:
    struct Column {
        uint64_t positive;
        uint64_t negative;
        uint32_t score;
    };

    // Whether no continuation of the text through this column can end within the limit.
    bool beyondLimit(const Column& column, std::size_t j, std::size_t n, uint32_t limit) const;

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

    // Rows of the walk's column j: row d holds, as bit i - 1, whether the pattern's first i
    // units lie within d edits of the text's first j units (the Levenshtein automaton, as Wu
    // and Manber run it). The empty beginning of the pattern lies within d edits when j <= d.
    using Rows = std::array<uint64_t, maxWalkLimit + 1>;

    void stepRows(std::size_t j, char16_t unit, std::size_t shortest, std::size_t longest);
    // The cells of column j from which some text of a length in [shortest, longest] can end
    // within the walk's limit.
    uint64_t reachableCells(std::size_t j, std::size_t shortest, std::size_t longest) const;
    bool within(std::size_t j, uint32_t limit) const { return rows[j][limit] != 0 || j <= limit; }

    int patternLength;
    std::array<uint64_t, 256> low{};
    std::vector<std::pair<char16_t, uint64_t>> high;
    uint64_t lastBit;
    uint64_t mask;
    // columns[j]: the state after j units of the previous text; valid up to validColumns - 1.
    std::array<Column, maxTextLength + 1> columns;
    std::size_t validColumns = 1;

    // The walk's limit as it has tightened: the rows and cells kept.
    uint32_t walkLimit = 0;
    std::size_t walkShortest = 0;
    // rows[j] is valid up to validRows - 1.
    std::array<Rows, maxTextLength + 1> rows;
    std::size_t validRows = 1;
};

} // namespace vx7::app::offline
