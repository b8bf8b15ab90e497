#include "tools/word_index_reference/reference_word_index.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "src/app/offline/collation_order.h"
#include "src/util/unicode.h"

namespace vx7::tools {

namespace {

using app::offline::compareSortKey;
using app::offline::FuzzyCandidate;
using app::offline::IndexEntry;
using app::offline::lookUp;
using app::offline::StringRef;
using util::Collator;
using util::sqlite::column;

// Pool references grow with row order.
bool earlierRow(StringRef a, StringRef b)
{
    return std::tie(a.chunk, a.offset) < std::tie(b.chunk, b.offset);
}

} // namespace

ReferenceWordIndex ReferenceWordIndex::build(const util::sqlite::Rows& rows, const Collator& collator)
{
    ReferenceWordIndex index;
    EntryMap byKey;
    for (const auto& row : rows) {
        const auto& word = column<std::string>(row, 0);
        if (word.empty()) {
            continue;
        }
        const auto weight = static_cast<int32_t>(static_cast<uint32_t>(column<int64_t>(row, 1)));
        const auto& key = column<std::string>(row, 2);
        byKey[key].push_back({index.pool.add(util::toUtf16(word)), weight});
    }
    for (auto& [key, entries] : byKey) {
        std::sort(entries.begin(), entries.end(), [&](const IndexEntry& a, const IndexEntry& b) {
            const auto order = collator.compare(index.pool.get(a.word), index.pool.get(b.word));
            return order == Collator::Result::Less || (order == Collator::Result::Equal && earlierRow(a.word, b.word));
        });
    }
    for (const auto& [key, entries] : byKey) {
        auto copy = entries;
        std::stable_sort(copy.begin(), copy.end(), [&](const IndexEntry& a, const IndexEntry& b) {
            return index.pool.get(a.word).size() < index.pool.get(b.word).size();
        });
        index.lengthIndex[key] = std::move(copy);
    }
    index.prefixIndex = std::move(byKey);
    return index;
}

std::set<app::offline::WordEntry> ReferenceWordIndex::findWordsWithPrefix(std::string_view prefix,
                                                                          const std::vector<std::string>& methodKeys,
                                                                          const Collator& collator,
                                                                          std::size_t limit) const
{
    std::set<app::offline::WordEntry> result;
    const std::u16string prefix16 = util::toUtf16(prefix);
    // A prefix without weight begins every word.
    const bool everyWord = app::offline::collatesEmpty(prefix16, collator);
    const auto bounds = app::offline::prefixBounds(prefix16, collator);
    for (const auto& key : methodKeys) {
        const auto& entries = lookUp(prefixIndex, key);
        auto entry = std::lower_bound(entries.begin(), entries.end(), prefix16,
                                      [&](const IndexEntry& e, const std::u16string& value) {
                                          return collator.compare(pool.get(e.word), value) == Collator::Result::Less;
                                      });
        // The walk ends at the first word whose sort key reaches the prefix's upper bound.
        for (; entry != entries.end(); ++entry) {
            const auto word = pool.get(entry->word);
            if (!everyWord && compareSortKey(word, bounds.upper, collator) >= 0) {
                break;
            }
            result.insert({util::toUtf8(word), entry->weight});
        }
    }
    // The selection: the greatest that the limit allows.
    while (result.size() > limit) {
        result.erase(result.begin());
    }
    return result;
}

app::offline::WordIndex::NearestWords ReferenceWordIndex::findNearestWords(std::string_view word,
                                                                           const std::string& methodKey) const
{
    const uint64_t x = word.size();
    const auto d = static_cast<int32_t>(std::floor(static_cast<double>(x) * 0.5));
    const uint64_t lo = x - static_cast<uint64_t>(d);
    const uint64_t hi = x + static_cast<uint64_t>(d);
    const auto& entries = lookUp(lengthIndex, methodKey);
    const auto lengthAbove = [this](uint64_t length, const IndexEntry& e) { return length < pool.get(e.word).size(); };
    const auto first = std::upper_bound(entries.begin(), entries.end(), lo, lengthAbove);
    const auto last = std::upper_bound(first, entries.end(), hi, lengthAbove);

    const std::u16string word16 = util::toUtf16(word);
    std::vector<FuzzyCandidate> candidates;
    for (auto entry = first; entry != last; ++entry) {
        const auto candidate = pool.get(entry->word);
        candidates.push_back({static_cast<uint32_t>(util::levenshteinDistance(word16, candidate)),
                              static_cast<uint32_t>(entry->weight), candidate});
    }
    std::sort(candidates.begin(), candidates.end(), [](const FuzzyCandidate& a, const FuzzyCandidate& b) {
        return a < b || (!(b < a) && a.word < b.word);
    });
    app::offline::WordIndex::NearestWords result;
    result.candidateCount = candidates.size();
    for (const auto& candidate : candidates) {
        if (result.words.size() >= app::offline::WordIndex::fuzzyResultLimit) {
            break;
        }
        std::string text = util::toUtf8(candidate.word);
        if (!result.words.empty() && result.words.back() == text) {
            continue;
        }
        result.words.push_back(std::move(text));
    }
    return result;
}

} // namespace vx7::tools
