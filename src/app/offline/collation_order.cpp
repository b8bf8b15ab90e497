#include "src/app/offline/collation_order.h"

#include <algorithm>
#include <array>
#include <memory>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unicode/ucol.h>

#include <unicode/coll.h>

#include "src/app/offline/key_sort.h"
#include "src/util/huge_pages.h"
#include "src/util/primary_keys.h"
#include "src/util/shared_work.h"

namespace vx7::app::offline {

namespace {

// Eight bytes of a key, big-endian, so that integer order is byte order; zero past its end.
uint64_t readHead(const uint8_t* key)
{
    uint64_t head = 0;
    bool ended = false;
    for (int i = 0; i < 8; ++i) {
        const uint8_t byte = ended ? 0 : key[i];
        ended = ended || byte == 0;
        head = (head << 8) | byte;
    }
    return head;
}

// The sort key of text into buffer, without its terminating zero.
std::string_view sortKey(const icu::Collator& collator, std::u16string_view text, std::string& buffer)
{
    const auto length = static_cast<int32_t>(text.size());
    for (;;) {
        const auto room = static_cast<int32_t>(buffer.size());
        const int32_t needed = collator.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(buffer.data()), room);
        if (needed <= 0) {
            throw std::runtime_error("Failed to compute collation key");
        }
        if (needed <= room) {
            return std::string_view(buffer.data(), static_cast<std::size_t>(needed - 1));
        }
        buffer.resize(static_cast<std::size_t>(needed));
    }
}

std::string bound(std::string_view key, UColBoundMode mode)
{
    std::string result(key.size() + 4, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t needed = ucol_getBound(reinterpret_cast<const uint8_t*>(key.data()), -1, mode, 1,
                                             reinterpret_cast<uint8_t*>(result.data()),
                                             static_cast<int32_t>(result.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(static_cast<std::size_t>(needed));
            continue;
        }
        if (U_FAILURE(status) || needed <= 0) {
            throw std::runtime_error(std::string("Failed to compute collation bound: ") + u_errorName(status));
        }
        result.resize(static_cast<std::size_t>(needed - 1));
        return result;
    }
}

// The sort keys of all words, each with its terminating zero, in one buffer sized beforehand
// from the words' lengths: each thread fills its own stretch, and pages never written are never
// touched. A key that does not fit its stretch (a rare character that expands to many letters)
// goes to the thread's spill, and its item's key is marked as lying there.
class KeyBuffer {
public:
    static constexpr uint32_t spilled = uint32_t{1} << 31;

    // Room for the words of each part: [first, last) of the positions.
    KeyBuffer(std::span<const std::u16string_view> words, const std::vector<std::pair<uint32_t, uint32_t>>& parts)
        : stretches(parts.size()), spills(parts.size()), spilledItems(parts.size())
    {
        std::size_t total = 0;
        for (std::size_t part = 0; part < parts.size(); ++part) {
            stretches[part].first = total;
            for (uint32_t position = parts[part].first; position < parts[part].second; ++position) {
                total += words[position].size() * bytesPerUnit + bytesPerWord;
            }
            // Offsets must stay below the spill mark.
            total = std::min<std::size_t>(total, spilled - 1);
            stretches[part].second = total;
        }
        bytes = util::BulkArray<uint8_t>(total + 8);
    }

    // Writes the keys of the part's words and their items. write(word, out, room) writes a key
    // with its terminating zero as far as room allows and returns its whole length, as ICU's
    // getSortKey does (0 on failure).
    template <typename Write>
    void fill(Write&& write, std::span<const std::u16string_view> words, std::size_t part, uint32_t first,
              uint32_t last, KeyedItem* items)
    {
        auto [used, end] = stretches[part];
        std::vector<uint8_t>& spill = spills[part];
        for (uint32_t position = first; position < last; ++position) {
            const auto word = words[position];
            const std::size_t room = end - used;
            const std::size_t needed = write(word, bytes.data() + used, room);
            if (needed == 0) {
                throw std::runtime_error("Failed to compute collation key");
            }
            if (needed <= room) {
                items[position] = {readHead(bytes.data() + used), static_cast<uint32_t>(used), position};
                used += needed;
                continue;
            }
            const std::size_t at = spill.size();
            spill.resize(at + needed);
            write(word, spill.data() + at, needed);
            items[position] = {readHead(spill.data() + at), static_cast<uint32_t>(at), position};
            spilledItems[part].push_back(position);
        }
    }

    // Joins the spills into one and points their items' keys there; after every part is filled.
    void gatherSpills(KeyedItem* items)
    {
        for (std::size_t part = 0; part < spills.size(); ++part) {
            const auto base = static_cast<uint32_t>(spill.size());
            spill.insert(spill.end(), spills[part].begin(), spills[part].end());
            for (const uint32_t position : spilledItems[part]) {
                items[position].key = (items[position].key + base) | spilled;
            }
        }
    }

    // Where an item's key lies.
    const uint8_t* keyAt(uint32_t key) const
    {
        return (key & spilled) != 0 ? spill.data() + (key & ~spilled) : bytes.data() + key;
    }

private:
    // Keys of Latin letters at primary strength take little more than a byte per unit.
    static constexpr std::size_t bytesPerUnit = 2;
    static constexpr std::size_t bytesPerWord = 8;
    util::BulkArray<uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    std::vector<std::vector<uint8_t>> spills;
    std::vector<std::vector<uint32_t>> spilledItems;
    std::vector<uint8_t> spill;
};

} // namespace

PrefixBounds prefixBounds(std::u16string_view prefix, const util::Collator& collator)
{
    // Bounds are cut from a key that holds its level separators, so at tertiary strength.
    std::string buffer(64, '\0');
    const std::string key(sortKey(collator.tertiaryCollator(), prefix, buffer));
    return {bound(key, UCOL_BOUND_LOWER), bound(key, UCOL_BOUND_UPPER_LONG)};
}

std::string sortKeyOf(std::u16string_view text, const util::Collator& collator)
{
    std::string buffer(64, '\0');
    return std::string(sortKey(collator.icuCollator(), text, buffer));
}

bool collatesEmpty(std::u16string_view text, const util::Collator& collator)
{
    return text.empty() || sortKeyOf(text, collator).empty();
}

int compareSortKey(std::u16string_view word, std::string_view key, const util::Collator& collator)
{
    std::array<char, 256> stack;
    const icu::Collator& icu = collator.icuCollator();
    const auto length = static_cast<int32_t>(word.size());
    const int32_t needed = icu.getSortKey(word.data(), length, reinterpret_cast<uint8_t*>(stack.data()),
                                          static_cast<int32_t>(stack.size()));
    if (needed > 0 && needed <= static_cast<int32_t>(stack.size())) {
        return std::string_view(stack.data(), static_cast<std::size_t>(needed - 1)).compare(key);
    }
    std::string buffer(stack.size(), '\0');
    return sortKey(icu, word, buffer).compare(key);
}

std::vector<uint32_t> collationOrder(std::span<const std::u16string_view> words, const util::Collator& collator,
                                     std::size_t wordsPerThread)
{
    // Sort keys take most of the time: large lists share them out among as many threads as the
    // process may run at once, at most a few. ICU's collator may be used by several at once.
    constexpr std::size_t maxThreads = 4;
    const std::size_t threads = std::clamp<std::size_t>(
        std::min(words.size() / std::max<std::size_t>(wordsPerThread, 1), util::availableProcessors()), 1, maxThreads);
    std::vector<std::pair<uint32_t, uint32_t>> parts(threads);
    for (std::size_t part = 0; part < threads; ++part) {
        parts[part] = {static_cast<uint32_t>(words.size() * part / threads),
                       static_cast<uint32_t>(words.size() * (part + 1) / threads)};
    }
    KeyBuffer keys(words, parts);
    // Every item is written by the fill: never cleared first.
    util::BulkArray<KeyedItem> items(words.size());
    const icu::Collator& icu = collator.icuCollator();
    // Keys of the collator's primary weights cost far less than ICU's sort keys and sort the same.
    const util::PrimaryKeys* primaryKeys = collator.primaryKeys();
    // The calling thread fills the first part itself.
    std::vector<std::exception_ptr> failures(threads);
    {
        std::vector<std::jthread> workers;
        const auto fill = [&](std::size_t part) {
            try {
                const auto [first, last] = parts[part];
                if (primaryKeys) {
                    util::PrimaryKeys::Writer writer(*primaryKeys);
                    keys.fill([&writer](std::u16string_view word, uint8_t* out,
                                        std::size_t room) { return writer.write(word, out, room); },
                              words, part, first, last, items.data());
                } else {
                    keys.fill([&icu](std::u16string_view word, uint8_t* out, std::size_t room) {
                        const int32_t needed = icu.getSortKey(word.data(), static_cast<int32_t>(word.size()), out,
                                                              static_cast<int32_t>(std::min<std::size_t>(room, std::numeric_limits<int32_t>::max())));
                        return needed > 0 ? static_cast<std::size_t>(needed) : std::size_t{0};
                    }, words, part, first, last, items.data());
                }
            } catch (...) {
                failures[part] = std::current_exception();
            }
        };
        for (std::size_t part = 1; part < threads; ++part) {
            workers.emplace_back(fill, part);
        }
        fill(0);
    }
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    keys.gatherSpills(items.data());
    // Words that collate the same stay in order of position.
    struct Keys {
        const KeyBuffer& buffer;
        uint64_t head(const KeyedItem& item, std::size_t depth) const
        {
            return readHead(buffer.keyAt(item.key) + 8 * depth);
        }
        void prefetch(const KeyedItem& item, std::size_t depth) const
        {
            __builtin_prefetch(buffer.keyAt(item.key) + 8 * depth);
        }
        // Heads that end before their last byte end their keys.
        static bool goesOn(const KeyedItem* first, const KeyedItem*, std::size_t) { return (first->head & 0xFF) != 0; }
        static void settle(KeyedItem* first, KeyedItem* last)
        {
            std::sort(first, last, [](const KeyedItem& a, const KeyedItem& b) { return a.position < b.position; });
        }
    };
    util::BulkArray<KeyedItem> scratch(words.size());
    sortByKeys(items.data(), scratch.data(), words.size(), Keys{keys});
    std::vector<uint32_t> order;
    order.reserve(words.size());
    util::adviseHugePages(order.data(), order.capacity() * sizeof(uint32_t));
    for (std::size_t at = 0; at < words.size(); ++at) {
        order.push_back(items[at].position);
    }
    return order;
}

} // namespace vx7::app::offline
