#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ucol.h>
#include <unicode/uversion.h>

#include "src/util/sqlite/database.h"

U_NAMESPACE_BEGIN
class RuleBasedCollator;
U_NAMESPACE_END

namespace vx7::tools {

// The word index done the straightforward way, step by step, with nothing of the program's
// index: its own ICU collator, its own reading of the word table and conversion of the words to
// UTF-16, its own test of a prefix (the primary weights of the word's collation elements begin
// with those of the prefix, so that the Danish "aa" begins the same words as "å" and "a" none of
// them), its own edit distance.
// Benchmarks check the program's index against it and tests check that both give the same
// answers. Where the order is free (equal collation, equal length, equal distance and weight),
// it takes row order, collation order and the words' units, as the program's index does.
class ReferenceWordIndex {
public:
    // One completion; completions are ordered by weight, then by the word's bytes.
    struct Completion {
        int32_t weight;
        std::string word;
        friend auto operator<=>(const Completion&, const Completion&) = default;
    };
    struct NearestWords {
        std::vector<std::string> words;
        std::size_t candidateCount = 0;
    };

    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t nearestLimit = 10;

    // Rows of word (text; an empty one is skipped), weight (integer, its low 32 bits count) and
    // method key (text), in row order; the collation of the locale at primary strength.
    static ReferenceWordIndex build(const util::sqlite::Rows& rows, const char* localeName = "da");
    // The word table of a dictionary file, read with a statement of its own.
    static ReferenceWordIndex load(util::sqlite::Database& database, const char* localeName = "da");

    ReferenceWordIndex(ReferenceWordIndex&&) noexcept;
    ReferenceWordIndex& operator=(ReferenceWordIndex&&) noexcept;
    ~ReferenceWordIndex();

    // Every word of the keys that collates as beginning with the prefix; with a limit, the
    // greatest that many. Throws std::out_of_range for a key the index does not hold.
    std::set<Completion> findWordsWithPrefix(std::string_view prefix, const std::vector<std::string>& methodKeys,
                                             std::size_t limit = unlimited) const;
    // Up to ten words of the key whose length in UTF-16 units lies in (x - d, x + d], x the
    // word's length in UTF-8 bytes and d half of it rounded down: nearest first, then heaviest
    // (weights compared as unsigned numbers), then by units; a word is not repeated right after
    // itself.
    NearestWords findNearestWords(std::string_view word, const std::string& methodKey) const;

private:
    // A word: where it lies in the text, its weight, and its place among the key's rows.
    struct Entry {
        uint32_t offset;
        uint32_t length;
        int32_t weight;
        uint32_t row;
    };

    explicit ReferenceWordIndex(const char* localeName);
    UCollationResult collate(std::u16string_view a, std::u16string_view b) const;
    std::u16string_view wordOf(const Entry& entry) const;

    std::unique_ptr<icu::RuleBasedCollator> collator;
    // Every word's UTF-16 units, one after the other.
    std::u16string text;
    // By method key: the words in collation order, and in order of length.
    std::map<std::string, std::vector<Entry>> byCollation;
    std::map<std::string, std::vector<Entry>> byLength;
};

} // namespace vx7::tools
