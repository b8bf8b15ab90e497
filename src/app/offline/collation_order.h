#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/collator.h"

namespace vx7::app::offline {

// The positions of the words sorted by the collator's order; words that collate equal keep
// their relative order. Sorts byte keys in the collator's order (its primary keys, or ICU's sort
// keys when it has none); lists of at least twice wordsPerThread words share the keys out among
// up to four threads, and no more than the processors the process may run on.
inline constexpr std::size_t defaultWordsPerThread = 65536;
std::vector<uint32_t> collationOrder(std::span<const std::u16string_view> words, const util::Collator& collator,
                                     std::size_t wordsPerThread = defaultWordsPerThread);

// The sort keys, without their terminating zero, between which lie exactly the words that
// collate as beginning with a prefix: lower <= key < upper, bytewise. Unlike a comparison of
// the words' first units, this keeps a contraction such as the Danish "aa" together: "å",
// "aa" and "Aa" begin the same words, and "a" none of those.
struct PrefixBounds {
    std::string lower;
    std::string upper;
};
PrefixBounds prefixBounds(std::u16string_view prefix, const util::Collator& collator);

// The text's sort key at the collator's strength, without its terminating zero.
std::string sortKeyOf(std::u16string_view text, const util::Collator& collator);

// Whether the text has no weight at the collator's strength (nothing but characters the
// collation ignores, or nothing): as a prefix it begins every word, as the empty prefix does.
bool collatesEmpty(std::u16string_view text, const util::Collator& collator);

// The word's sort key at the collator's strength, compared bytewise with a key of the bounds.
int compareSortKey(std::u16string_view word, std::string_view key, const util::Collator& collator);

} // namespace vx7::app::offline
