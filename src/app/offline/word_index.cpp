#include "src/app/offline/word_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "src/app/offline/collation_order.h"
#include "src/app/offline/pattern_distance.h"
#include "src/util/unicode.h"

namespace vx7::app::offline {

namespace {

using util::sqlite::column;

// The words of one method key while the index is built: UTF-16 text in one buffer.
struct PendingWord {
    uint32_t offset;
    uint32_t length;
    int32_t weight;
};

struct PendingGroup {
    std::vector<PendingWord> words;
};

// The positions in stable order of word length.
std::vector<uint32_t> lengthOrder(const std::vector<uint32_t>& order, const std::vector<PendingWord>& words)
{
    std::size_t longest = 0;
    for (const auto& word : words) {
        longest = std::max<std::size_t>(longest, word.length);
    }
    std::vector<uint32_t> starts(longest + 2, 0);
    for (const auto& word : words) {
        ++starts[word.length + 1];
    }
    for (std::size_t length = 1; length < starts.size(); ++length) {
        starts[length] += starts[length - 1];
    }
    std::vector<uint32_t> sorted(order.size());
    for (const uint32_t position : order) {
        sorted[starts[words[position].length]++] = position;
    }
    return sorted;
}

// Keeps the candidates that can still be among the nearest words, and the distance beyond
// which none can: once ten different words lie within a distance, farther candidates never
// reach the result.
class NearestSelection {
public:
    explicit NearestSelection(std::size_t limit) : limit(limit) {}

    uint32_t threshold() const { return bound; }

    void offer(uint32_t distance, int32_t weight, std::u16string_view word)
    {
        if (distance > bound) {
            return;
        }
        kept.push_back({distance, static_cast<uint32_t>(weight), word});
        if (kept.size() >= tightenAt) {
            tighten();
        }
    }

    std::vector<std::string> take()
    {
        std::sort(kept.begin(), kept.end(), [](const FuzzyCandidate& a, const FuzzyCandidate& b) {
            if (a < b || b < a) {
                return a < b;
            }
            return a.word < b.word;
        });
        std::vector<std::string> words;
        for (const auto& candidate : kept) {
            if (words.size() >= limit) {
                break;
            }
            std::string word = util::toUtf8(candidate.word);
            if (!words.empty() && words.back() == word) {
                continue;
            }
            words.push_back(std::move(word));
        }
        return words;
    }

private:
    void tighten()
    {
        std::sort(kept.begin(), kept.end(), [](const FuzzyCandidate& a, const FuzzyCandidate& b) {
            return a.distance < b.distance || (a.distance == b.distance && a.word < b.word);
        });
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i == 0 || kept[i].distance != kept[i - 1].distance || kept[i].word != kept[i - 1].word) {
                ++distinct;
            }
            const bool lastOfDistance = i + 1 == kept.size() || kept[i + 1].distance != kept[i].distance;
            if (distinct >= limit && lastOfDistance) {
                bound = kept[i].distance;
                kept.resize(i + 1);
                break;
            }
        }
        tightenAt = std::max<std::size_t>(minimumTighten, kept.size() * 2);
    }

    static constexpr std::size_t minimumTighten = 64;
    std::size_t limit;
    uint32_t bound = std::numeric_limits<uint32_t>::max();
    std::size_t tightenAt = minimumTighten;
    std::vector<FuzzyCandidate> kept;
};

std::size_t commonPrefixLength(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

uint64_t absoluteDifference(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

std::vector<WordRow> readWordRows(const util::sqlite::Rows& rows)
{
    std::vector<WordRow> result;
    result.reserve(rows.size());
    for (const auto& row : rows) {
        const auto& word = column<std::string>(row, 0);
        if (word.empty()) {
            continue;
        }
        const auto weight = static_cast<int32_t>(static_cast<uint32_t>(column<int64_t>(row, 1)));
        const auto& methodKey = column<std::string>(row, 2);
        result.push_back({word, weight, methodKey});
    }
    return result;
}

WordIndex WordIndex::build(const std::vector<WordRow>& rows, const util::Collator& collator)
{
    std::u16string text;
    std::map<std::string_view, PendingGroup> groups;
    PendingGroup* group = nullptr;
    std::string_view groupKey;
    for (const auto& row : rows) {
        if (!group || row.methodKey != groupKey) {
            groupKey = row.methodKey;
            group = &groups[groupKey];
        }
        const std::size_t offset = text.size();
        util::appendUtf16(row.word, text);
        const std::size_t length = text.size() - offset;
        if (length > StringPool::maxWordLength) {
            text.resize(offset);
            continue;
        }
        group->words.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length), row.weight});
    }
    text.shrink_to_fit();
    const std::u16string_view all = text;

    WordIndex index;
    for (const auto& [key, pending] : groups) {
        std::vector<std::u16string_view> words;
        words.reserve(pending.words.size());
        for (const auto& word : pending.words) {
            words.push_back(all.substr(word.offset, word.length));
        }
        const auto byCollation = collationOrder(words, collator);
        // The pool holds the words in the order the fuzzy search reads them: by length, and
        // within one length by units, so that neighbours share their beginnings.
        auto byLength = lengthOrder(byCollation, pending.words);
        for (auto begin = byLength.begin(); begin != byLength.end();) {
            const auto length = pending.words[*begin].length;
            auto end = std::find_if(begin, byLength.end(),
                                    [&](uint32_t position) { return pending.words[position].length != length; });
            std::sort(begin, end, [&](uint32_t a, uint32_t b) { return words[a] < words[b] || (words[a] == words[b] && a < b); });
            begin = end;
        }
        std::vector<StringRef> refs(words.size());
        auto& lengthEntries = index.lengthIndex[std::string(key)];
        lengthEntries.reserve(byLength.size());
        for (const uint32_t position : byLength) {
            refs[position] = index.pool.add(words[position]);
            lengthEntries.push_back({refs[position], pending.words[position].weight});
        }
        auto& prefixEntries = index.prefixIndex[std::string(key)];
        prefixEntries.reserve(byCollation.size());
        for (const uint32_t position : byCollation) {
            prefixEntries.push_back({refs[position], pending.words[position].weight});
        }
    }
    return index;
}

void WordIndex::findWordsWithPrefix(std::u16string_view prefix, const std::string& methodKey,
                                    const util::Collator& collator, std::set<WordEntry>& result,
                                    std::size_t limit) const
{
    const auto& entries = lookUp(prefixIndex, methodKey);
    auto entry = std::partition_point(entries.begin(), entries.end(), [&](const IndexEntry& candidate) {
        return collator.compare(pool.get(candidate.word), prefix) == util::Collator::Result::Less;
    });
    const std::size_t p = prefix.size();
    // Neighbours mostly begin with the same units; those need no second comparison.
    std::u16string_view matchedHead = prefix;
    for (; entry != entries.end(); ++entry) {
        const auto word = pool.get(entry->word);
        if (word.size() < p) {
            break;
        }
        const auto head = word.substr(0, p);
        if (head != matchedHead) {
            if (collator.compare(head, prefix) != util::Collator::Result::Equal) {
                break;
            }
            matchedHead = head;
        }
        // A word lighter than the lightest of a full result cannot enter it.
        if (result.size() >= limit && entry->weight < result.begin()->weight) {
            continue;
        }
        result.insert(WordEntry{util::toUtf8(word), entry->weight});
        if (result.size() > limit) {
            result.erase(result.begin());
        }
    }
}

WordIndex::NearestWords WordIndex::findNearestWords(std::string_view word, const std::string& methodKey) const
{
    const auto& entries = lookUp(lengthIndex, methodKey);
    const uint64_t x = word.size();
    const auto d = static_cast<int32_t>(std::floor(static_cast<double>(x) * 0.5));
    const uint64_t lo = x - static_cast<uint64_t>(d);
    const uint64_t hi = x + static_cast<uint64_t>(d);
    const auto lengthAbove = [this](uint64_t length, const IndexEntry& entry) {
        return length < pool.get(entry.word).size();
    };
    const auto first = std::upper_bound(entries.begin(), entries.end(), lo, lengthAbove);
    const auto last = std::upper_bound(first, entries.end(), hi, lengthAbove);

    NearestWords result;
    result.candidateCount = static_cast<std::size_t>(last - first);
    if (first == last) {
        return result;
    }
    const std::u16string query = util::toUtf16(word);
    const uint64_t m = query.size();
    NearestSelection selection(fuzzyResultLimit);

    // Lengths nearest the word's first: close words found early let the rest be skipped.
    using Iterator = std::vector<IndexEntry>::const_iterator;
    std::vector<std::pair<Iterator, Iterator>> runs;
    for (Iterator begin = first; begin != last;) {
        const auto length = pool.get(begin->word).size();
        const auto end = std::upper_bound(begin, last, length, lengthAbove);
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
        return absoluteDifference(pool.get(a.first->word).size(), m) <
               absoluteDifference(pool.get(b.first->word).size(), m);
    });

    const bool bitParallel = m <= PatternDistance::maxPatternLength;
    std::optional<PatternDistance> pattern;
    if (bitParallel) {
        pattern.emplace(query);
    }
    for (const auto& [begin, end] : runs) {
        const uint64_t length = pool.get(begin->word).size();
        // The distance is at least the difference of the lengths.
        if (absoluteDifference(length, m) > selection.threshold()) {
            continue;
        }
        std::u16string_view previous;
        for (auto entry = begin; entry != end; ++entry) {
            const auto candidate = pool.get(entry->word);
            uint32_t distance;
            if (bitParallel && length < 256) {
                distance = pattern->distance(candidate, commonPrefixLength(candidate, previous), selection.threshold());
                previous = candidate;
            } else {
                distance = static_cast<uint32_t>(util::levenshteinDistance(query, candidate));
            }
            selection.offer(distance, entry->weight, candidate);
        }
    }
    result.words = selection.take();
    return result;
}

} // namespace vx7::app::offline
