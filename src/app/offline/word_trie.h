#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "src/app/offline/index_entry.h"
#include "src/app/offline/nearest_selection.h"
#include "src/app/offline/pattern_distance.h"
#include "src/app/offline/pattern_walk.h"
#include "src/app/offline/string_pool.h"
#include "src/util/shared_work.h"

namespace vx7::app::offline {

// The words of one method key in order of their units, each with how many units it shares at
// its start with the word before it: a trie laid flat. The fuzzy search walks it once and reads
// a beginning once for every word that has it, whatever their lengths; a beginning that no word
// below it can continue within the distance sought cuts them all off.
class WordTrie {
public:
    WordTrie() = default;
    // The entries must be in order of their words' units.
    WordTrie(const StringPool& pool, const std::vector<IndexEntry>& entries);

    // How many words have a length in [shortest, longest].
    std::size_t countWithin(std::size_t shortest, std::size_t longest) const;

    // Offers every word of a length in [shortest, longest] that can still enter the selection,
    // with its distance from the pattern (the query). longest must be below the pattern's text
    // limit. When at least splitFrom words have such a length, the walk is shared out in parts
    // among the helpers, each part walked with its own selection that follows the bound as any
    // of them tightens it; the selection then takes their candidates.
    void offerNearest(const StringPool& pool, const PatternDistance& pattern, std::u16string_view query,
                      std::size_t shortest, std::size_t longest, NearestSelection& selection,
                      const util::Helpers& helpers, std::size_t splitFrom) const;

    // Offers every word of a length in [shortest, longest] with its distance from the word.
    void offerAll(const StringPool& pool, std::u16string_view word, std::size_t shortest, std::size_t longest,
                  NearestSelection& selection) const;

private:
    // The parts of a shared walk, for each participant.
    static constexpr std::size_t partsEach = 32;

    // Offers the words of [from, to) within the distance that can still enter the selection,
    // walking with the pattern's walk started within that distance. Going on, the walk last
    // stopped at from and its state holds there. Returns where the walk stopped: to, or past it
    // when the words that follow lie below a dead beginning.
    std::size_t walk(const StringPool& pool, PatternWalk& pattern, std::size_t shortest, std::size_t longest,
                     uint32_t within, std::size_t from, std::size_t to, NearestSelection& selection,
                     bool goingOn = false) const;
    // The place in order of units of the first word not below the given one.
    std::size_t placeOf(const StringPool& pool, std::u16string_view word) const;
    // The first position from the given one whose word shares fewer than depth units with the
    // one before it: the end of the words below that beginning.
    std::size_t endOfBranch(std::size_t from, std::size_t depth) const;
    // The same when it lies among the next few positions, found with one read of their lengths;
    // otherwise 0.
    std::size_t nearEndOfBranch(std::size_t from, std::size_t depth) const;
    // A weight as one byte, in the order of weights as the selection ranks them: a smaller byte
    // means a lighter weight.
    static uint8_t coarseWeight(uint32_t weight);

    // How many units each word shares at its start with the one before it, at most 255.
    std::vector<uint8_t> shared;
    // For each word, of the words below its branch (those that share with it one unit more
    // than it shares with the word before it: it and those after it up to the first that shares
    // less): the greatest weight, coarsely, so that a walk passes over a branch too light to
    // enter at the threshold; and the greatest length (at most 255), which rules out the
    // beginnings that only a longer word could continue within the distance sought.
    struct Branch {
        // The word itself, at hand with what decides whether it is read.
        StringRef word;
        uint8_t longest;
        uint8_t heaviest;
        // The word's unit after the beginning it shares with the word before it, or noUnit when
        // it has none: most words a walk reaches are ruled out by that unit alone, without
        // reading the word.
        char16_t unit;
    };
    static constexpr char16_t noUnit = 0xFFFF;
    std::vector<Branch> branches;
    std::vector<int32_t> weights;
    // How many words there are of each length.
    std::vector<uint32_t> lengthCounts;
};

} // namespace vx7::app::offline
