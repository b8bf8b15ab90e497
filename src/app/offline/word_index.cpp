#include "src/app/offline/word_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "src/app/offline/collation_order.h"
#include "src/app/offline/dictionary_statements.h"
#include "src/app/offline/pattern_distance.h"
#include "src/util/unicode.h"

namespace vx7::app::offline {

namespace {

constexpr std::size_t textColumn = 3;
constexpr std::size_t integerColumn = 1;

// Column checks with the failures of the checked access to a Row.
void requireColumn(const util::sqlite::RowView& row, std::size_t column, std::size_t type)
{
    if (column >= row.size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    if (row.typeIndex(column) != type) {
        throw std::bad_variant_access();
    }
}

// Keeps the candidates that can still be among the nearest words, the distance beyond which
// none can, and the weight below which none at that distance can: once ten different words lie
// within a distance, farther candidates never reach the result, and once ten different words
// are nearer or heavier, lighter candidates at that distance neither.
class NearestSelection {
public:
    NearestSelection(std::size_t limit, uint32_t bound) : limit(limit), bound(bound) {}

    uint32_t threshold() const { return bound; }
    // Candidates at the threshold lighter than this cannot enter the result.
    uint32_t weightFloor() const { return floor; }

    // The distance within which the words offered so far hold a full result, if they do.
    uint32_t settle()
    {
        tighten();
        return bound;
    }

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

    // The ranked words: nearest first, then heaviest, then by units; a word is not repeated
    // right after itself.
    std::vector<std::string> take()
    {
        std::sort(kept.begin(), kept.end(), rankedBefore);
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
    static bool rankedBefore(const FuzzyCandidate& a, const FuzzyCandidate& b)
    {
        if (a < b || b < a) {
            return a < b;
        }
        return a.word < b.word;
    }

    // Every different word ranks at least once in the result, so the candidate that makes the
    // tenth different word in rank order sets both the distance and the weight.
    void tighten()
    {
        std::sort(kept.begin(), kept.end(), rankedBefore);
        std::vector<std::u16string_view> distinct;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto word = kept[i].word;
            if (std::find(distinct.begin(), distinct.end(), word) != distinct.end()) {
                continue;
            }
            distinct.push_back(word);
            if (distinct.size() >= limit) {
                bound = kept[i].distance;
                floor = kept[i].weight;
                kept.resize(i + 1);
                break;
            }
        }
        tightenAt = std::max<std::size_t>(minimumTighten, kept.size() + kept.size() / 2);
    }

    static constexpr std::size_t minimumTighten = 16;
    std::size_t limit;
    uint32_t bound;
    uint32_t floor = 0;
    std::size_t tightenAt = minimumTighten;
    std::vector<FuzzyCandidate> kept;
};

// The positions in stable order of word length: within one length, the given order.
std::vector<uint32_t> lengthOrder(const std::vector<uint32_t>& order, const std::vector<std::u16string_view>& words)
{
    std::size_t longest = 0;
    for (const auto& word : words) {
        longest = std::max(longest, word.size());
    }
    std::vector<uint32_t> starts(longest + 2, 0);
    for (const auto& word : words) {
        ++starts[word.size() + 1];
    }
    for (std::size_t length = 1; length < starts.size(); ++length) {
        starts[length] += starts[length - 1];
    }
    std::vector<uint32_t> sorted(order.size());
    for (const uint32_t position : order) {
        sorted[starts[words[position].size()]++] = position;
    }
    return sorted;
}

std::size_t commonPrefixLength(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Four units at a time, then the first differing unit from the lowest differing bit.
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 16;
            }
            break;
        }
    }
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

void WordIndex::Builder::add(std::string_view word, int32_t weight, std::string_view methodKey)
{
    if (!lastGroup || methodKey != lastKey) {
        auto found = groups.find(methodKey);
        if (found == groups.end()) {
            found = groups.emplace(std::string(methodKey), std::vector<PendingWord>()).first;
        }
        lastGroup = &found->second;
        lastKey = methodKey;
    }
    const std::size_t offset = text.size();
    util::appendUtf16(word, text);
    const std::size_t length = text.size() - offset;
    if (length > StringPool::maxWordLength) {
        text.resize(offset);
        return;
    }
    lastGroup->push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(length), weight});
}

WordIndex WordIndex::Builder::build(const util::Collator& collator)
{
    const std::u16string_view all = text;
    WordIndex index;
    for (const auto& [key, pending] : groups) {
        std::vector<std::u16string_view> words;
        words.reserve(pending.size());
        for (const auto& word : pending) {
            words.push_back(all.substr(word.offset, word.length));
        }
        const auto byCollation = collationOrder(words, collator);
        // The order the fuzzy search reads: by length, and within one length in collation order,
        // so that neighbours mostly share their beginnings. The pool holds the words in it.
        const auto byLength = lengthOrder(byCollation, words);
        std::vector<StringRef> refs(words.size());
        auto& lengthEntries = index.lengthIndex[key];
        lengthEntries.reserve(byLength.size());
        auto& shared = index.sharedBeginnings[key];
        shared.reserve(byLength.size());
        std::u16string_view previous;
        for (const uint32_t position : byLength) {
            refs[position] = index.pool.add(words[position]);
            lengthEntries.push_back({refs[position], pending[position].weight});
            shared.push_back(static_cast<uint8_t>(std::min<std::size_t>(commonPrefixLength(words[position], previous),
                                                                        std::numeric_limits<uint8_t>::max())));
            previous = words[position];
        }
        auto& prefixEntries = index.prefixIndex[key];
        prefixEntries.reserve(byCollation.size());
        std::vector<int32_t> weights;
        weights.reserve(byCollation.size());
        for (const uint32_t position : byCollation) {
            prefixEntries.push_back({refs[position], pending[position].weight});
            weights.push_back(pending[position].weight);
        }
        index.weightMaxima.emplace(key, BlockMaxima(weights));
        auto& sampled = index.sampledKeys[key];
        for (std::size_t at = 0; at < prefixEntries.size(); at += SampledSortKeys::step) {
            sampled.add(sortKeyOf(index.pool.get(prefixEntries[at].word), collator));
        }
    }
    return index;
}

void addWordRow(WordIndex::Builder& builder, const util::sqlite::Row& row)
{
    using util::sqlite::column;
    const auto& word = column<std::string>(row, 0);
    if (word.empty()) {
        return;
    }
    const auto weight = static_cast<int32_t>(static_cast<uint32_t>(column<int64_t>(row, 1)));
    builder.add(word, weight, column<std::string>(row, 2));
}

void addWordRow(WordIndex::Builder& builder, const util::sqlite::RowView& row)
{
    requireColumn(row, 0, textColumn);
    const auto word = row.text(0);
    if (word.empty()) {
        return;
    }
    requireColumn(row, 1, integerColumn);
    const auto weight = static_cast<int32_t>(static_cast<uint32_t>(row.integer(1)));
    requireColumn(row, 2, textColumn);
    builder.add(word, weight, row.text(2));
}

WordIndex loadWordIndex(util::sqlite::Database& database, const util::Collator& collator)
{
    WordIndex::Builder builder;
    std::exception_ptr faultyRow;
    database.forEachRow(statements::words, [&](const util::sqlite::RowView& row) {
        if (faultyRow) {
            return;
        }
        try {
            addWordRow(builder, row);
        } catch (...) {
            // Reading on, so that a failing query still wins, as if all rows were read first.
            faultyRow = std::current_exception();
        }
    });
    if (faultyRow) {
        std::rethrow_exception(faultyRow);
    }
    return builder.build(collator);
}

std::size_t WordIndex::firstNotBelow(const std::string& methodKey, std::string_view sortKey,
                                     const util::Collator& collator, std::size_t from) const
{
    const auto& entries = lookUp(prefixIndex, methodKey);
    auto [first, last] = lookUp(sampledKeys, methodKey).narrow(sortKey, entries.size());
    first = std::max(first, from);
    last = std::max(last, first);
    const auto found = std::partition_point(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                            entries.begin() + static_cast<std::ptrdiff_t>(last),
                                            [&](const IndexEntry& entry) {
                                                return compareSortKey(pool.get(entry.word), sortKey, collator) < 0;
                                            });
    return static_cast<std::size_t>(found - entries.begin());
}

std::pair<std::size_t, std::size_t> WordIndex::prefixRange(const std::string& methodKey, std::u16string_view prefix,
                                                           const util::Collator& collator) const
{
    if (collatesEmpty(prefix, collator)) {
        return {0, lookUp(prefixIndex, methodKey).size()};
    }
    const auto bounds = prefixBounds(prefix, collator);
    const std::size_t first = firstNotBelow(methodKey, bounds.lower, collator);
    return {first, firstNotBelow(methodKey, bounds.upper, collator, first)};
}

std::set<WordEntry> WordIndex::findWordsWithPrefix(std::u16string_view prefix,
                                                   const std::vector<std::string>& methodKeys,
                                                   const util::Collator& collator, std::size_t limit) const
{
    // Every key is looked up first: an unknown one fails the search whatever the others hold.
    std::vector<std::pair<const std::string*, const std::vector<IndexEntry>*>> keys;
    for (const auto& methodKey : methodKeys) {
        keys.emplace_back(&methodKey, &lookUp(prefixIndex, methodKey));
    }
    if (limit == allCompletions) {
        // Gathered first and put in order once: building the set from sorted words takes no
        // searching.
        std::vector<WordEntry> found;
        for (const auto& [key, entries] : keys) {
            const auto [first, last] = prefixRange(*key, prefix, collator);
            for (std::size_t at = first; at < last; ++at) {
                const auto& entry = (*entries)[at];
                found.push_back(WordEntry{util::toUtf8(pool.get(entry.word)), entry.weight});
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return std::set<WordEntry>(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    std::set<WordEntry> greatest;
    if (limit == 0) {
        return greatest;
    }
    // A word lighter than the lightest of a full result cannot enter it; one as light can, when
    // its bytes are greater.
    const auto lightest = [&]() -> std::optional<int32_t> {
        if (greatest.size() < limit) {
            return std::nullopt;
        }
        return greatest.begin()->weight;
    };
    for (const auto& [key, entries] : keys) {
        const auto [first, last] = prefixRange(*key, prefix, collator);
        const auto read = [&, &entries = entries](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; ++at) {
                const auto& entry = (*entries)[at];
                const auto floor = lightest();
                if (floor && entry.weight < *floor) {
                    continue;
                }
                greatest.insert(WordEntry{util::toUtf8(pool.get(entry.word)), entry.weight});
                if (greatest.size() > limit) {
                    greatest.erase(greatest.begin());
                }
            }
        };
        lookUp(weightMaxima, *key).visit(first, last, read, lightest);
    }
    return greatest;
}

uint32_t WordIndex::neighbourBound(std::u16string_view query, const std::string& methodKey,
                                   const util::Collator& collator, PatternDistance& pattern, uint64_t lo,
                                   uint64_t hi) const
{
    // Words next to the query in collation order mostly share its beginning and lie near it: ten
    // of them within some distance mean the result lies within it too.
    constexpr std::size_t reach = 128;
    const auto& entries = lookUp(prefixIndex, methodKey);
    const std::size_t at = firstNotBelow(methodKey, sortKeyOf(query, collator), collator);
    NearestSelection neighbours(fuzzyResultLimit, std::numeric_limits<uint32_t>::max());
    for (std::size_t i = at - std::min(at, reach); i < std::min(entries.size(), at + reach); ++i) {
        const auto candidate = pool.get(entries[i].word);
        if (candidate.size() > lo && candidate.size() <= hi && candidate.size() < PatternDistance::maxTextLength) {
            neighbours.offer(pattern.distance(candidate, 0, neighbours.threshold()).distance, entries[i].weight,
                             candidate);
        }
    }
    return neighbours.settle();
}

WordIndex::NearestWords WordIndex::findNearestWords(std::string_view word, const std::string& methodKey,
                                                    const util::Collator& collator) const
{
    using Iterator = std::vector<IndexEntry>::const_iterator;
    const auto& entries = lookUp(lengthIndex, methodKey);
    const auto& sharedWithPrevious = lookUp(sharedBeginnings, methodKey);
    const uint64_t x = word.size();
    const auto d = static_cast<int32_t>(std::floor(static_cast<double>(x) * 0.5));
    const uint64_t lo = x - static_cast<uint64_t>(d);
    const uint64_t hi = x + static_cast<uint64_t>(d);
    const auto lengthAbove = [this](uint64_t length, const IndexEntry& entry) {
        return length < pool.get(entry.word).size();
    };
    const Iterator first = std::upper_bound(entries.begin(), entries.end(), lo, lengthAbove);
    const Iterator last = std::upper_bound(first, entries.end(), hi, lengthAbove);

    NearestWords result;
    result.candidateCount = static_cast<std::size_t>(last - first);
    if (first == last) {
        return result;
    }
    const std::u16string query = util::toUtf16(word);
    const uint64_t m = query.size();

    // Runs of one length, nearest the word's length first: close words found early let the
    // rest be skipped.
    std::vector<std::pair<Iterator, Iterator>> runs;
    for (Iterator begin = first; begin != last;) {
        const auto length = pool.get(begin->word).size();
        const Iterator end = std::upper_bound(begin, last, length, lengthAbove);
        runs.emplace_back(begin, end);
        begin = end;
    }
    std::stable_sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) {
        return absoluteDifference(pool.get(a.first->word).size(), m) <
               absoluteDifference(pool.get(b.first->word).size(), m);
    });

    std::optional<PatternDistance> pattern;
    uint32_t bound = std::numeric_limits<uint32_t>::max();
    if (m <= PatternDistance::maxPatternLength) {
        pattern.emplace(query);
        bound = neighbourBound(query, methodKey, collator, *pattern, lo, hi);
    }
    NearestSelection selection(fuzzyResultLimit, bound);
    for (const auto& [begin, end] : runs) {
        const uint64_t length = pool.get(begin->word).size();
        // The distance is at least the difference of the lengths.
        if (absoluteDifference(length, m) > selection.threshold()) {
            continue;
        }
        if (!pattern || length >= PatternDistance::maxTextLength) {
            for (auto entry = begin; entry != end; ++entry) {
                const auto candidate = pool.get(entry->word);
                selection.offer(static_cast<uint32_t>(util::levenshteinDistance(query, candidate)), entry->weight,
                                candidate);
            }
            continue;
        }
        const auto runBegin = static_cast<std::size_t>(begin - entries.begin());
        const auto runEnd = static_cast<std::size_t>(end - entries.begin());
        for (std::size_t at = runBegin; at < runEnd;) {
            const auto candidate = pool.get(entries[at].word);
            // The work for the beginning the word shares with the one before it is reused.
            const std::size_t shared = at == runBegin ? 0 : sharedWithPrevious[at];
            // A word too light to enter at the threshold must lie nearer.
            const uint32_t bound = selection.threshold();
            const uint32_t floor = selection.weightFloor();
            const bool light = static_cast<uint32_t>(entries[at].weight) < floor && bound > 0;
            const uint32_t within = light ? bound - 1 : bound;
            const auto outcome = pattern->distance(candidate, shared, within);
            if (outcome.distance <= within) {
                selection.offer(outcome.distance, entries[at].weight, candidate);
            }
            ++at;
            // A beginning that ruled out a word of this length rules out the words after it that
            // keep it (those as light, when only the lighter limit did); they lie together and
            // need not be read. The first word past them shares with the last one read what it
            // shares with its neighbour.
            if (outcome.deadPrefix != 0) {
                while (at < runEnd && sharedWithPrevious[at] >= outcome.deadPrefix &&
                       (!light || static_cast<uint32_t>(entries[at].weight) < floor)) {
                    ++at;
                }
            }
        }
    }
    result.words = selection.take();
    return result;
}

} // namespace vx7::app::offline
