#include "src/app/offline/collation_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unicode/ucol.h>

#include <unicode/coll.h>

namespace vx7::app::offline {

namespace {

// The first eight bytes of a key, big-endian, so that integer order is byte order; the rest is
// compared only when these are equal.
struct SortItem {
    uint64_t head;
    uint32_t tail;
    uint32_t position;
};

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

// The words' sort keys, one after the other, each with its terminating zero; every item's tail
// is the offset of its key's ninth byte.
struct KeyedWords {
    std::vector<uint8_t> keys;
    std::vector<SortItem> items;
};

KeyedWords sortKeys(const icu::Collator& collator, const std::vector<std::u16string_view>& words, uint32_t first,
                    uint32_t last)
{
    KeyedWords result;
    result.keys.resize((last - first) * 16 + 64);
    result.items.reserve(last - first);
    std::size_t used = 0;
    for (uint32_t position = first; position < last; ++position) {
        const auto word = words[position];
        const auto length = static_cast<int32_t>(word.size());
        auto room = static_cast<int32_t>(result.keys.size() - used);
        int32_t needed = collator.getSortKey(word.data(), length, result.keys.data() + used, room);
        if (needed > room) {
            result.keys.resize(result.keys.size() * 2 + static_cast<std::size_t>(needed));
            room = static_cast<int32_t>(result.keys.size() - used);
            needed = collator.getSortKey(word.data(), length, result.keys.data() + used, room);
        }
        if (needed <= 0 || needed > room) {
            throw std::runtime_error("Failed to compute collation key");
        }
        result.items.push_back({readHead(result.keys.data() + used), static_cast<uint32_t>(used + 8), position});
        used += static_cast<std::size_t>(needed);
    }
    result.keys.resize(used);
    return result;
}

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

std::vector<uint32_t> collationOrder(const std::vector<std::u16string_view>& words, const util::Collator& collator,
                                     std::size_t wordsPerThread)
{
    // Sort keys take most of the time: large lists share them out among a few threads, each
    // with its own copy of the collator.
    constexpr std::size_t maxThreads = 4;
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(words.size() / std::max<std::size_t>(wordsPerThread, 1), std::thread::hardware_concurrency()), 1, maxThreads);
    std::vector<KeyedWords> parts(threads);
    const auto slice = [&](std::size_t part) {
        return std::pair{static_cast<uint32_t>(words.size() * part / threads),
                         static_cast<uint32_t>(words.size() * (part + 1) / threads)};
    };
    if (threads == 1) {
        parts[0] = sortKeys(collator.icuCollator(), words, 0, static_cast<uint32_t>(words.size()));
    } else {
        std::vector<std::exception_ptr> failures(threads);
        {
            std::vector<std::jthread> workers;
            for (std::size_t part = 0; part < threads; ++part) {
                std::unique_ptr<icu::Collator> copy(collator.icuCollator().clone());
                if (!copy) {
                    throw std::bad_alloc();
                }
                workers.emplace_back([&, part, copy = std::move(copy)] {
                    try {
                        const auto [first, last] = slice(part);
                        parts[part] = sortKeys(*copy, words, first, last);
                    } catch (...) {
                        failures[part] = std::current_exception();
                    }
                });
            }
        }
        for (const auto& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }
    KeyedWords all = std::move(parts[0]);
    for (std::size_t part = 1; part < threads; ++part) {
        const auto base = static_cast<uint32_t>(all.keys.size());
        all.keys.insert(all.keys.end(), parts[part].keys.begin(), parts[part].keys.end());
        for (auto item : parts[part].items) {
            item.tail += base;
            all.items.push_back(item);
        }
        parts[part] = {};
    }
    const uint8_t* base = all.keys.data();
    std::sort(all.items.begin(), all.items.end(), [base](const SortItem& a, const SortItem& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        // Equal heads whose last byte is not the terminator: both keys go on.
        if ((a.head & 0xFF) != 0) {
            const int order = std::strcmp(reinterpret_cast<const char*>(base + a.tail),
                                          reinterpret_cast<const char*>(base + b.tail));
            if (order != 0) {
                return order < 0;
            }
        }
        return a.position < b.position;
    });
    std::vector<uint32_t> order;
    order.reserve(all.items.size());
    for (const auto& item : all.items) {
        order.push_back(item.position);
    }
    return order;
}

} // namespace vx7::app::offline
