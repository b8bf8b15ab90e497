#include "src/app/offline/collation_order.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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

} // namespace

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
