#include "src/app/offline/collation_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unicode/ucol.h>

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

} // namespace

PrefixBounds prefixBounds(std::u16string_view prefix, const util::Collator& collator)
{
    // Bounds are cut from a key that holds its level separators, so at tertiary strength.
    std::unique_ptr<icu::Collator> full(collator.icuCollator().clone());
    if (!full) {
        throw std::bad_alloc();
    }
    full->setStrength(icu::Collator::TERTIARY);
    std::string buffer(64, '\0');
    const std::string key(sortKey(*full, prefix, buffer));
    return {bound(key, UCOL_BOUND_LOWER), bound(key, UCOL_BOUND_UPPER_LONG)};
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

std::vector<uint32_t> collationOrder(const std::vector<std::u16string_view>& words, const util::Collator& collator)
{
    const icu::Collator& icu = collator.icuCollator();
    // Sort keys end with a zero byte and hold no other.
    std::vector<uint8_t> keys(words.size() * 16 + 64);
    std::size_t used = 0;
    std::vector<SortItem> items;
    items.reserve(words.size());
    for (uint32_t position = 0; position < words.size(); ++position) {
        const auto word = words[position];
        const auto length = static_cast<int32_t>(word.size());
        auto room = static_cast<int32_t>(keys.size() - used);
        int32_t needed = icu.getSortKey(word.data(), length, keys.data() + used, room);
        if (needed > room) {
            keys.resize(keys.size() * 2 + static_cast<std::size_t>(needed));
            room = static_cast<int32_t>(keys.size() - used);
            needed = icu.getSortKey(word.data(), length, keys.data() + used, room);
        }
        if (needed <= 0 || needed > room) {
            throw std::runtime_error("Failed to compute collation key");
        }
        items.push_back({readHead(keys.data() + used), static_cast<uint32_t>(used + 8), position});
        used += static_cast<std::size_t>(needed);
    }
    const uint8_t* base = keys.data();
    std::sort(items.begin(), items.end(), [base](const SortItem& a, const SortItem& b) {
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
    order.reserve(items.size());
    for (const auto& item : items) {
        order.push_back(item.position);
    }
    return order;
}

} // namespace vx7::app::offline
