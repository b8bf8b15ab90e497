#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/block_maxima.h"
#include "src/app/offline/index_entry.h"
#include "src/app/offline/nearest_selection.h"
#include "src/app/offline/pattern_distance.h"
#include "src/app/offline/sampled_sort_keys.h"
#include "src/app/offline/string_pool.h"
#include "src/app/offline/word_entry.h"
#include "src/app/offline/word_trie.h"
#include "src/util/collator.h"
#include "src/util/shared_work.h"
#include "src/util/sqlite/database.h"

namespace vx7::app::offline {

// Throws std::out_of_range "invalid map<K, T> key" for a key the map does not hold.
template <typename Map>
const typename Map::mapped_type& lookUp(const Map& map, const typename Map::key_type& key)
{
    const auto found = map.find(key);
    if (found == map.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

// The word index of one dictionary, grouped by method key, in collation order (completion)
// and in order of units (fuzzy search). Built once; read by any number of threads after.
class WordIndex {
public:
    using EntryMap = std::map<std::string, std::vector<IndexEntry>>;

    struct NearestWords {
        std::vector<std::string> words;
        std::size_t candidateCount = 0;
    };

    static constexpr std::size_t fuzzyResultLimit = 10;

    // Collects the words, then sorts them into the index.
    class Builder {
    public:
        // Words longer than the pool can hold are left out.
        void add(std::string_view word, int32_t weight, std::string_view methodKey);
        // Adds the words of another builder, as if they had been added after this one's.
        void append(Builder&& later);
        WordIndex build(const util::Collator& collator);

    private:
        struct PendingWord {
            StringRef word;
            int32_t weight;
        };
        // The words as read, in chunks that never move as they grow.
        StringPool text;
        // The word being added, in UTF-16.
        std::u16string units;
        std::map<std::string, std::vector<PendingWord>, std::less<>> groups;
        std::vector<PendingWord>* lastGroup = nullptr;
        std::string lastKey;
    };

    WordIndex() = default;
    WordIndex(WordIndex&&) = default;
    WordIndex& operator=(WordIndex&&) = default;

    // Every word of the keys that collates as beginning with the prefix: for each key, the words
    // between the prefix's two sort-key bounds. With a limit, only that many of the greatest,
    // found without reading the lighter part of the range. Throws std::out_of_range when a key
    // is not in the index.
    std::set<WordEntry> findWordsWithPrefix(std::u16string_view prefix, const std::vector<std::string>& methodKeys,
                                            const util::Collator& collator,
                                            std::size_t limit = allCompletions) const;

    // From this many words in the length window on, a fuzzy search shares its walk out among
    // the helpers it is given.
    static constexpr std::size_t fuzzySplitFrom = 20000;

    // Up to ten words of the key within the length window around the word's UTF-8 length,
    // nearest first, then heaviest; a word is not repeated right after itself. Ties of distance
    // and weight are ordered by the words' units. The collator finds the word's neighbours in
    // collation order, which bound the distances worth computing. With enough words in the
    // window (splitFrom), the helpers search with the calling thread.
    NearestWords findNearestWords(std::string_view word, const std::string& methodKey, const util::Collator& collator,
                                  const util::Helpers& helpers = {}, std::size_t splitFrom = fuzzySplitFrom) const;

private:
    // The position in prefixIndex's entries of the key of the first word whose sort key is not
    // below the given one, from the given position on.
    std::size_t firstNotBelow(const std::string& methodKey, std::string_view sortKey, const util::Collator& collator,
                              std::size_t from = 0) const;
    // A distance within which a full fuzzy result lies, from the query's neighbours in
    // collation order whose length lies in (lo, hi]; the greatest distance when they do not tell.
    uint32_t neighbourBound(std::u16string_view query, const std::string& methodKey, const util::Collator& collator,
                            PatternDistance& pattern, uint64_t lo, uint64_t hi) const;
    // The entries of the key whose words lie between the prefix's bounds.
    std::pair<std::size_t, std::size_t> prefixRange(const std::string& methodKey, std::u16string_view prefix,
                                                    const util::Collator& collator) const;

    StringPool pool;
    EntryMap prefixIndex;
    std::map<std::string, WordTrie> tries;
    // The weights of prefixIndex's entries, for the heaviest completions of a range.
    std::map<std::string, BlockMaxima> weightMaxima;
    // Sort keys of every few of prefixIndex's entries, for its binary searches.
    std::map<std::string, SampledSortKeys> sampledKeys;
};

// Adds one row of the word query: column 0 must be text and a row with an empty word is
// skipped; otherwise column 1 must be an integer (its low 32 bits are the weight) and column 2
// text (the method key). Throws std::out_of_range for a missing column and
// std::bad_variant_access for another type.
void addWordRow(WordIndex::Builder& builder, const util::sqlite::Row& row);
void addWordRow(WordIndex::Builder& builder, const util::sqlite::RowView& row);

// From this many rows on, the word table is read in two halves at once.
inline constexpr int64_t wordRowsReadInHalves = 100000;

// Runs the word query and builds the index from its rows as they come, failing as if every row
// had been read first: a failure of the query wins over a faulty row. A table of at least
// readInHalvesFrom rows is read in two halves at once (when the process may run on two
// processors), which gives the same index.
WordIndex loadWordIndex(util::sqlite::Database& database, const util::Collator& collator,
                        int64_t readInHalvesFrom = wordRowsReadInHalves);

} // namespace vx7::app::offline
