#pragma once

#include <algorithm>
#include <array>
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

namespace keysort {

// Runs of at most this many items are sorted by comparison, longer ones byte by byte.
inline constexpr std::size_t compareUpTo = 64;

inline std::size_t byteOf(const KeyedItem& item, std::size_t byte)
{
    return static_cast<std::size_t>(item.head >> (56 - 8 * byte)) & 0xFF;
}

// Puts the items in order of one byte of their heads, in place; calls part(first, last) for the
// items of each byte value.
template <typename Part>
void spreadByByte(KeyedItem* first, KeyedItem* last, std::size_t byte, Part&& part)
{
    std::array<uint32_t, 256> ends{};
    for (const KeyedItem* item = first; item != last; ++item) {
        ++ends[byteOf(*item, byte)];
    }
    std::array<uint32_t, 256> next{};
    uint32_t total = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        next[value] = total;
        total += ends[value];
        ends[value] = total;
    }
    uint32_t start = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        // Each item taken out goes to its place, and the one it displaces on, until one belongs
        // here.
        while (next[value] < ends[value]) {
            KeyedItem item = first[next[value]];
            for (std::size_t target = byteOf(item, byte); target != value; target = byteOf(item, byte)) {
                std::swap(item, first[next[target]++]);
            }
            first[next[value]++] = item;
        }
        if (ends[value] > start) {
            part(first + start, first + ends[value]);
        }
        start = ends[value];
    }
}

} // namespace keysort

// Sorts the items by their keys: a byte of the heads at a time (a long list first by their first
// two bytes, through a second array), short runs by comparison, and then, a level at a time, the
// items of each run of equal heads by the next eight bytes of their keys. The heads must be the
// keys' first eight bytes. keys.head(item, depth) gives the bytes from 8 * depth on;
// keys.prefetch(item, depth) asks for them ahead; keys.goesOn(first, last, depth) whether keys
// whose heads at depth are all the same go on past them; keys.settle(first, last) puts items
// whose keys are the same in their final order. scratch has room for count items; the sorted
// items end in items.
template <typename Keys>
void sortByKeys(KeyedItem* items, KeyedItem* scratch, std::size_t count, const Keys& keys)
{
    struct Run {
        KeyedItem* first;
        KeyedItem* last;
        // The first byte of the heads not yet in order.
        std::size_t byte;
    };
    // The runs of the level, those yet to be put in order at it, and those of equal heads whose
    // keys go on, for the next level.
    std::vector<Run> level;
    std::vector<Run> runs;
    std::vector<Run> deeper;
    // A long list is spread by the heads' first two bytes into the scratch array and back, so that
    // each part is sorted within the cache.
    constexpr std::size_t spreadFrom = std::size_t{1} << 16;
    if (count >= spreadFrom) {
        constexpr std::size_t buckets = std::size_t{1} << 16;
        const auto bucketOf = [](const KeyedItem& item) { return static_cast<std::size_t>(item.head >> 48); };
        std::vector<uint32_t> next(buckets + 1, 0);
        for (std::size_t at = 0; at < count; ++at) {
            ++next[bucketOf(items[at]) + 1];
        }
        for (std::size_t bucket = 1; bucket <= buckets; ++bucket) {
            next[bucket] += next[bucket - 1];
        }
        for (std::size_t at = 0; at < count; ++at) {
            scratch[next[bucketOf(items[at])]++] = items[at];
        }
        std::copy(scratch, scratch + count, items);
        // next[bucket] is now where the bucket ends.
        uint32_t start = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            if (next[bucket] > start + 1) {
                level.push_back({items + start, items + next[bucket], 2});
            }
            start = next[bucket];
        }
    } else if (count > 1) {
        level.push_back({items, items + count, 0});
    }
    for (std::size_t depth = 0; !level.empty(); ++depth) {
        // Items whose heads are all the same: on to the next level, or settled.
        const auto same = [&](KeyedItem* first, KeyedItem* last) {
            if (last - first < 2) {
                return;
            }
            if (keys.goesOn(first, last, depth)) {
                deeper.push_back({first, last, 0});
            } else {
                keys.settle(first, last);
            }
        };
        // A list of runs rather than recursion.
        runs.swap(level);
        while (!runs.empty()) {
            const Run run = runs.back();
            runs.pop_back();
            if (static_cast<std::size_t>(run.last - run.first) <= keysort::compareUpTo) {
                std::sort(run.first, run.last, [](const KeyedItem& a, const KeyedItem& b) { return a.head < b.head; });
                for (KeyedItem* first = run.first; first != run.last;) {
                    KeyedItem* last = first + 1;
                    while (last != run.last && last->head == first->head) {
                        ++last;
                    }
                    same(first, last);
                    first = last;
                }
            } else if (run.byte == 8) {
                same(run.first, run.last);
            } else {
                keysort::spreadByByte(run.first, run.last, run.byte, [&](KeyedItem* first, KeyedItem* last) {
                    if (last - first > 1) {
                        runs.push_back({first, last, run.byte + 1});
                    }
                });
            }
        }
        // The next eight bytes of the keys that go on, all in one pass so that the reads, which
        // lie anywhere, are asked for ahead.
        constexpr std::size_t ahead = 8;
        std::size_t aheadRun = 0;
        KeyedItem* aheadItem = deeper.empty() ? nullptr : deeper.front().first;
        const auto askAhead = [&] {
            if (aheadRun < deeper.size()) {
                keys.prefetch(*aheadItem, depth + 1);
                if (++aheadItem == deeper[aheadRun].last && ++aheadRun < deeper.size()) {
                    aheadItem = deeper[aheadRun].first;
                }
            }
        };
        for (std::size_t step = 0; step < ahead; ++step) {
            askAhead();
        }
        for (const Run& run : deeper) {
            for (KeyedItem* item = run.first; item != run.last; ++item) {
                askAhead();
                item->head = keys.head(*item, depth + 1);
            }
        }
        level.swap(deeper);
        deeper.clear();
    }
}

} // namespace vx7::app::offline
