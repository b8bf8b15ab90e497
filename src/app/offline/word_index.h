#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/string_pool.h"
#include "src/app/offline/word_entry.h"
#include "src/util/collator.h"
#include "src/util/sqlite/database.h"

namespace vx7::app::offline {

// One indexed word: where it lies in the pool and its weight.
struct IndexEntry {
    StringRef word;
    int32_t weight;
};

// A word the fuzzy search considers. Nearer first, then heavier first.
struct FuzzyCandidate {
    uint32_t distance;
    uint32_t weight;
    std::u16string_view word;

    friend bool operator<(const FuzzyCandidate& a, const FuzzyCandidate& b)
    {
        return a.distance < b.distance || (a.distance == b.distance && a.weight > b.weight);
    }
};

// One row of the word query as the index takes it.
struct WordRow {
    std::string_view word;
    int32_t weight;
    std::string_view methodKey;
};

// The rows with a non-empty word, in row order. Column 0 must be text; for a non-empty word
// column 1 must be an integer (its low 32 bits are the weight) and column 2 text.
std::vector<WordRow> readWordRows(const util::sqlite::Rows& rows);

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
// and in order of length (fuzzy search). Built once; read by any number of threads after.
class WordIndex {
public:
    using EntryMap = std::map<std::string, std::vector<IndexEntry>>;

    struct NearestWords {
        std::vector<std::string> words;
        std::size_t candidateCount = 0;
    };

    static constexpr std::size_t fuzzyResultLimit = 10;

    WordIndex() = default;
    WordIndex(WordIndex&&) = default;
    WordIndex& operator=(WordIndex&&) = default;

    // Words longer than the pool can hold are left out.
    static WordIndex build(const std::vector<WordRow>& rows, const util::Collator& collator);

    // Adds every word of the key whose first units collate equal to the prefix, walking from
    // the first word that does not collate below the prefix until the first that does not match.
    // With a limit, the result keeps only that many of its greatest entries.
    void findWordsWithPrefix(std::u16string_view prefix, const std::string& methodKey,
                             const util::Collator& collator, std::set<WordEntry>& result,
                             std::size_t limit = allCompletions) const;

    // Up to ten words of the key within the length window around the word's UTF-8 length,
    // nearest first, then heaviest; a word is not repeated right after itself. Ties of distance
    // and weight are ordered by the words' units.
    NearestWords findNearestWords(std::string_view word, const std::string& methodKey) const;

private:
    StringPool pool;
    EntryMap prefixIndex;
    EntryMap lengthIndex;
};

} // namespace vx7::app::offline
