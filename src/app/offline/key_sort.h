#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vx7::app::offline {

// An item of a list sorted by keys: eight bytes of its key as a number, so that the order of the
// numbers is that of the bytes; where its key lies; its position in the list.
struct KeyedItem {
    uint64_t head;
    uint32_t key;
    uint32_t position;
};

// Sorts the items by their keys, eight bytes at a time: by their heads, then the items of each
// run of equal heads by the next eight bytes of their keys, and so on. Items whose keys are the
// same stay in order of their positions unless settle orders them otherwise. The heads must be
// the keys' first eight bytes. keys.head(item, depth) gives the bytes from 8 * depth on;
// keys.goesOn(first, last, depth) whether keys whose heads at depth are all the same go on past
// them; keys.settle(first, last) puts items whose keys are the same in their final order.
template <typename Keys>
void sortByKeys(KeyedItem* items, std::size_t count, const Keys& keys)
{
    struct Run {
        std::size_t first;
        std::size_t last;
        std::size_t depth;
    };
    std::vector<Run> runs;
    // A long list is first spread by the heads' first two bytes, in place, so that each part is
    // sorted within the cache.
    constexpr std::size_t spreadFrom = std::size_t{1} << 18;
    constexpr std::size_t buckets = std::size_t{1} << 16;
    const auto bucketOf = [](const KeyedItem& item) { return static_cast<std::size_t>(item.head >> 48); };
    if (count >= spreadFrom) {
        std::vector<uint32_t> ends(buckets, 0);
        for (std::size_t at = 0; at < count; ++at) {
            ++ends[bucketOf(items[at])];
        }
        std::vector<uint32_t> next(buckets, 0);
        uint32_t total = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            next[bucket] = total;
            total += ends[bucket];
            ends[bucket] = total;
        }
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            const uint32_t first = bucket == 0 ? 0 : ends[bucket - 1];
            // Each item taken out goes to its bucket, and the one it displaces on, until one
            // belongs here.
            while (next[bucket] < ends[bucket]) {
                KeyedItem item = items[next[bucket]];
                for (std::size_t target = bucketOf(item); target != bucket; target = bucketOf(item)) {
                    std::swap(item, items[next[target]++]);
                }
                items[next[bucket]++] = item;
            }
            if (ends[bucket] > first) {
                runs.push_back({first, ends[bucket], 0});
            }
        }
    } else {
        runs.push_back({0, count, 0});
    }
    // Runs are sorted one after the other, deepest first, with a list of their own rather than
    // recursion: keys may be long.
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        KeyedItem* const first = items + run.first;
        KeyedItem* const last = items + run.last;
        if (run.depth > 0) {
            for (KeyedItem* item = first; item != last; ++item) {
                item->head = keys.head(*item, run.depth);
            }
        }
        std::sort(first, last, [](const KeyedItem& a, const KeyedItem& b) {
            return a.head != b.head ? a.head < b.head : a.position < b.position;
        });
        for (KeyedItem* same = first; same != last;) {
            KeyedItem* end = same + 1;
            while (end != last && end->head == same->head) {
                ++end;
            }
            if (end - same > 1) {
                if (keys.goesOn(same, end, run.depth)) {
                    runs.push_back({static_cast<std::size_t>(same - items),
                                    static_cast<std::size_t>(end - items), run.depth + 1});
                } else {
                    keys.settle(same, end);
                }
            }
            same = end;
        }
    }
}

} // namespace vx7::app::offline
