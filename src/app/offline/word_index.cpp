#include "src/app/offline/word_index.h"

#include <algorithm>
#include <bit>
#include <future>
#include <thread>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "src/app/offline/collation_order.h"
#include "src/app/offline/dictionary_statements.h"
#include "src/app/offline/key_sort.h"
#include "src/app/offline/pattern_distance.h"
#include "src/util/huge_pages.h"
#include "src/util/shared_work.h"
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

// The words sorted by their units, their positions in the items (refOf(position) says where a
// word lies in the pool). The key of a word is its units a byte each, those from U+00FF on as
// that byte and two more of the unit; eight bytes at a time are sorted, zero past the key's end.
// Words whose keys are the same up to that padding are in order of length, and the same words in
// order of position.
template <typename RefOf>
util::BulkArray<KeyedItem> unitOrder(const StringPool& text, std::size_t count, RefOf&& refOf)
{
    struct Keys {
        const StringPool& text;
        std::u16string_view wordOf(const KeyedItem& item) const { return text.get(std::bit_cast<StringRef>(item.key)); }
        static std::size_t keyLength(std::u16string_view word)
        {
            std::size_t length = word.size();
            for (const char16_t unit : word) {
                length += unit < 0xFF ? 0 : 2;
            }
            return length;
        }
        uint64_t head(const KeyedItem& item, std::size_t depth) const
        {
            std::size_t skip = 8 * depth;
            uint64_t head = 0;
            std::size_t taken = 0;
            const auto put = [&](uint64_t byte) {
                if (skip > 0) {
                    --skip;
                } else if (taken < 8) {
                    head |= byte << (56 - 8 * taken++);
                }
            };
            for (const char16_t unit : wordOf(item)) {
                if (unit < 0xFF) {
                    put(unit);
                } else {
                    put(0xFF);
                    put(unit >> 8);
                    put(unit & 0xFF);
                }
                if (taken == 8) {
                    break;
                }
            }
            return head;
        }
        void prefetch(const KeyedItem& item, std::size_t depth) const
        {
            __builtin_prefetch(text.place(std::bit_cast<StringRef>(item.key)) + 8 * depth);
        }
        bool goesOn(const KeyedItem* first, const KeyedItem* last, std::size_t depth) const
        {
            return std::any_of(first, last, [&](const KeyedItem& item) { return keyLength(wordOf(item)) > 8 * (depth + 1); });
        }
        void settle(KeyedItem* first, KeyedItem* last) const
        {
            std::sort(first, last, [&](const KeyedItem& a, const KeyedItem& b) {
                const std::size_t aSize = wordOf(a).size();
                const std::size_t bSize = wordOf(b).size();
                return aSize != bSize ? aSize < bSize : a.position < b.position;
            });
        }
    };
    const Keys keys{text};
    util::BulkArray<KeyedItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto position = static_cast<uint32_t>(i);
        items[i].key = std::bit_cast<uint32_t>(refOf(position));
        items[i].position = position;
        items[i].head = keys.head(items[i], 0);
    }
    util::BulkArray<KeyedItem> scratch(count);
    sortByKeys(items.data(), scratch.data(), count, keys);
    return items;
}

// Loops that read the lists in another order than theirs ask for what they read a few steps
// ahead, so that the reads overlap instead of waiting one after the other.
constexpr std::size_t readAhead = 16;

template <typename T>
void prefetch(const T* place)
{
    __builtin_prefetch(place);
}

// Room for the list's elements, to be filled at once.
template <typename T>
void reserveInBulk(std::vector<T>& list, std::size_t count)
{
    list.reserve(count);
    util::adviseHugePages(list.data(), list.capacity() * sizeof(T));
}

// The heaviest of the words offered, at most limit of them, as a set of WordEntry ranks them: by
// weight, then by the word's UTF-8 bytes, which rank as its units do (util::toUtf8 encodes unit
// by unit, keeping their order). Kept as weight and place in the pool, lightest first, and made
// UTF-8 only at the end.
class HeaviestWords {
public:
    HeaviestWords(const StringPool& pool, std::size_t limit) : pool(pool), limit(limit) { kept.reserve(limit + 1); }

    std::optional<int32_t> lightest() const
    {
        return kept.size() < limit ? std::nullopt : std::optional(kept.front().weight);
    }

    void offer(const IndexEntry& entry)
    {
        const auto word = pool.get(entry.word);
        const auto below = [&](const IndexEntry& other) {
            return other.weight < entry.weight || (other.weight == entry.weight && pool.get(other.word) < word);
        };
        std::size_t at = kept.size();
        while (at > 0 && !below(kept[at - 1])) {
            --at;
        }
        // The same word of the same weight is kept once.
        if (at < kept.size() && kept[at].weight == entry.weight && pool.get(kept[at].word) == word) {
            return;
        }
        if (at == 0 && kept.size() == limit) {
            return;
        }
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), entry);
        if (kept.size() > limit) {
            kept.erase(kept.begin());
        }
    }

    std::set<WordEntry> take() const
    {
        std::set<WordEntry> words;
        for (const auto& entry : kept) {
            words.emplace_hint(words.end(), WordEntry{util::toUtf8(pool.get(entry.word)), entry.weight});
        }
        return words;
    }

private:
    const StringPool& pool;
    std::size_t limit;
    std::vector<IndexEntry> kept;
};

// The rows of one word query, read into a builder as they come, with the query's failure and
// the first faulty row (after which the query is read on, so that its own failure wins).
struct ReadRows {
    WordIndex::Builder builder;
    std::exception_ptr faultyRow;
    std::exception_ptr failure;

    void rethrowFailure() const
    {
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (faultyRow) {
            std::rethrow_exception(faultyRow);
        }
    }
};

ReadRows readWordRows(util::sqlite::Database& database, const std::string& query)
{
    ReadRows read;
    try {
        database.forEachRow(query, [&read](const util::sqlite::RowView& row) {
            if (read.faultyRow) {
                return;
            }
            try {
                addWordRow(read.builder, row);
            } catch (...) {
                read.faultyRow = std::current_exception();
            }
        });
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

// The last rowid of the first half of the word table's rows, or nothing when it is read whole: a
// small table, one without rowids, or one with a column of that name, which would stand for the
// rowid.
std::optional<int64_t> middleRowid(util::sqlite::Database& database, int64_t readInHalvesFrom)
{
    try {
        const auto named = database.execute(
            "SELECT count(*) FROM pragma_table_info('word') WHERE lower(name) IN ('rowid', 'oid', '_rowid_')");
        const auto* shadowed = named.empty() ? nullptr : std::get_if<int64_t>(&named[0][0]);
        if (!shadowed || *shadowed != 0) {
            return std::nullopt;
        }
        // Each of min and max alone reads one end of the table; together they would read it all.
        const auto rows = database.execute("SELECT (SELECT min(rowid) FROM word), (SELECT max(rowid) FROM word)");
        const auto* lowest = rows.empty() ? nullptr : std::get_if<int64_t>(&rows[0][0]);
        const auto* highest = rows.empty() ? nullptr : std::get_if<int64_t>(&rows[0][1]);
        if (!lowest || !highest) {
            return std::nullopt;
        }
        // Unsigned, as the file may hold rowids of any size.
        const uint64_t span = static_cast<uint64_t>(*highest) - static_cast<uint64_t>(*lowest);
        if (span < static_cast<uint64_t>(std::max<int64_t>(readInHalvesFrom, 1)) - 1) {
            return std::nullopt;
        }
        return static_cast<int64_t>(static_cast<uint64_t>(*lowest) + span / 2);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void WordIndex::Builder::append(Builder&& later)
{
    const uint16_t shift = text.append(std::move(later.text));
    for (auto& [key, words] : later.groups) {
        auto& group = groups[key];
        group.reserve(group.size() + words.size());
        for (auto word : words) {
            word.word.chunk = static_cast<uint16_t>(word.word.chunk + shift);
            group.push_back(word);
        }
    }
    lastGroup = nullptr;
}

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
    // Never more units than bytes: most words are decoded straight into the pool.
    if (word.size() <= StringPool::maxWordLength) {
        lastGroup->push_back({text.commit(util::writeUtf16(word, text.prepare(word.size()))), weight});
        return;
    }
    units.clear();
    util::appendUtf16(word, units);
    if (units.size() > StringPool::maxWordLength) {
        return;
    }
    lastGroup->push_back({text.add(units), weight});
}

WordIndex WordIndex::Builder::build(const util::Collator& collator)
{
    WordIndex index;
    // The words go to the index's pool as they are, in another order.
    index.pool.reserve(text.unitCount());
    for (const auto& [key, pending] : groups) {
        util::BulkArray<std::u16string_view> words(pending.size());
        for (std::size_t at = 0; at < pending.size(); ++at) {
            words[at] = text.get(pending[at].word);
        }
        // The fuzzy search's trie is made beside the collation sort; only that thread touches the
        // pool until it is done. The pool holds the words in the walk's order, so that the walk
        // reads the pool in order.
        util::BulkArray<StringRef> refs(words.size());
        auto trie = std::async(std::launch::async, [&] {
            const auto byUnits = unitOrder(text, pending.size(), [&](uint32_t position) { return pending[position].word; });
            std::vector<IndexEntry> unitEntries;
            reserveInBulk(unitEntries, words.size());
            for (std::size_t at = 0; at < byUnits.size(); ++at) {
                if (at + readAhead < byUnits.size()) {
                    const KeyedItem& later = byUnits[at + readAhead];
                    prefetch(text.place(std::bit_cast<StringRef>(later.key)));
                    prefetch(&pending[later.position]);
                    prefetch(&refs[later.position]);
                }
                const uint32_t position = byUnits[at].position;
                refs[position] = index.pool.add(text.get(std::bit_cast<StringRef>(byUnits[at].key)));
                unitEntries.push_back({refs[position], pending[position].weight});
            }
            return WordTrie(index.pool, unitEntries);
        });
        const auto byCollation = collationOrder(words, collator);
        index.tries.emplace(key, trie.get());
        auto& prefixEntries = index.prefixIndex[key];
        reserveInBulk(prefixEntries, byCollation.size());
        std::vector<int32_t> weights;
        reserveInBulk(weights, byCollation.size());
        for (std::size_t at = 0; at < byCollation.size(); ++at) {
            if (at + readAhead < byCollation.size()) {
                prefetch(&refs[byCollation[at + readAhead]]);
                prefetch(&pending[byCollation[at + readAhead]]);
            }
            const uint32_t position = byCollation[at];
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

WordIndex loadWordIndex(util::sqlite::Database& database, const util::Collator& collator, int64_t readInHalvesFrom)
{
    // The bulk read goes through connections of its own without SQLite's mutex, which the shared
    // one takes on every call.
    auto reader = database.openForOneThread();
    util::sqlite::Database& first = reader ? *reader : database;
    std::optional<util::sqlite::Database> second;
    std::optional<int64_t> middle;
    if (reader && util::availableProcessors() > 1) {
        middle = middleRowid(first, readInHalvesFrom);
        if (middle) {
            second = database.openForOneThread();
        }
    }
    if (!second) {
        auto all = readWordRows(first, statements::words);
        all.rethrowFailure();
        return all.builder.build(collator);
    }
    // Reading the rows takes as long as building from them: two halves at once, each on its own
    // connection, in rowid order as the table is read whole.
    ReadRows later;
    {
        std::jthread other([&] { later = readWordRows(*second, fmt::format("{} WHERE rowid > {}", statements::words, *middle)); });
        ReadRows earlier = readWordRows(first, fmt::format("{} WHERE rowid <= {}", statements::words, *middle));
        other.join();
        // As read whole: a failure of either query wins over a faulty row, and the first faulty
        // row wins.
        for (const auto& failure : {earlier.failure, later.failure, earlier.faultyRow, later.faultyRow}) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        earlier.builder.append(std::move(later.builder));
        return earlier.builder.build(collator);
    }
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
    if (limit == 0) {
        return {};
    }
    HeaviestWords greatest(pool, limit);
    // A word lighter than the lightest of a full result cannot enter it; one as light can, when
    // its bytes are greater.
    const auto lightest = [&greatest] { return greatest.lightest(); };
    for (const auto& [key, entries] : keys) {
        const auto [first, last] = prefixRange(*key, prefix, collator);
        const auto read = [&, &entries = entries](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; ++at) {
                const auto& entry = (*entries)[at];
                const auto floor = greatest.lightest();
                if (floor && entry.weight < *floor) {
                    continue;
                }
                greatest.offer(entry);
            }
        };
        lookUp(weightMaxima, *key).visit(first, last, read, lightest);
    }
    return greatest.take();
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
                                                    const util::Collator& collator, const util::Helpers& helpers,
                                                    std::size_t splitFrom) const
{
    const auto& trie = lookUp(tries, methodKey);
    const uint64_t x = word.size();
    const auto d = static_cast<int32_t>(std::floor(static_cast<double>(x) * 0.5));
    const uint64_t lo = x - static_cast<uint64_t>(d);
    const uint64_t hi = x + static_cast<uint64_t>(d);

    NearestWords result;
    result.candidateCount = trie.countWithin(lo + 1, hi);
    if (result.candidateCount == 0) {
        return result;
    }
    const std::u16string query = util::toUtf16(word);
    if (query.size() > PatternDistance::maxPatternLength || hi >= PatternDistance::maxTextLength) {
        NearestSelection selection(fuzzyResultLimit, std::numeric_limits<uint32_t>::max());
        trie.offerAll(pool, query, lo + 1, hi, selection);
        result.words = selection.take();
        return result;
    }
    PatternDistance pattern(query);
    NearestSelection selection(fuzzyResultLimit, neighbourBound(query, methodKey, collator, pattern, lo, hi));
    trie.offerNearest(pool, pattern, query, lo + 1, hi, selection, helpers, splitFrom);
    result.words = selection.take();
    return result;
}

} // namespace vx7::app::offline
