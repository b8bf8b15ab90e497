#include "src/app/offline/word_trie.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "src/util/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx7::app::offline {

namespace {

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

} // namespace

WordTrie::WordTrie(const StringPool& pool, const std::vector<IndexEntry>& entries)
{
    shared.reserve(entries.size());
    weights.reserve(entries.size());
    std::u16string_view previous;
    for (const auto& entry : entries) {
        weights.push_back(entry.weight);
        const auto word = pool.get(entry.word);
        shared.push_back(static_cast<uint8_t>(
            std::min<std::size_t>(commonPrefixLength(word, previous), std::numeric_limits<uint8_t>::max())));
        if (lengthCounts.size() <= word.size()) {
            lengthCounts.resize(word.size() + 1, 0);
        }
        ++lengthCounts[word.size()];
        previous = word;
    }
    // From the end: the branches after a word that share more with their neighbour than it
    // does lie below it.
    branches.resize(entries.size());
    std::vector<std::pair<uint8_t, Branch>> open;
    for (std::size_t at = entries.size(); at-- > 0;) {
        const auto word = pool.get(entries[at].word);
        Branch branch{entries[at].word,
                      static_cast<uint8_t>(std::min<std::size_t>(word.size(), std::numeric_limits<uint8_t>::max())),
                      coarseWeight(static_cast<uint32_t>(entries[at].weight)),
                      shared[at] < word.size() ? word[shared[at]] : noUnit};
        while (!open.empty() && open.back().first > shared[at]) {
            branch.heaviest = std::max(branch.heaviest, open.back().second.heaviest);
            branch.longest = std::max(branch.longest, open.back().second.longest);
            open.pop_back();
        }
        open.emplace_back(shared[at], branch);
        branches[at] = branch;
    }
}

uint8_t WordTrie::coarseWeight(uint32_t weight)
{
    if (weight == 0) {
        return 0;
    }
    // The power of two and the next two bits below it.
    const int power = std::bit_width(weight) - 1;
    const uint32_t fraction = power >= 2 ? (weight >> (power - 2)) & 3 : (weight << (2 - power)) & 3;
    return static_cast<uint8_t>(1 + power * 4 + static_cast<int>(fraction));
}

std::size_t WordTrie::countWithin(std::size_t shortest, std::size_t longest) const
{
    std::size_t count = 0;
    for (std::size_t length = shortest; length <= longest && length < lengthCounts.size(); ++length) {
        count += lengthCounts[length];
    }
    return count;
}

namespace {

#if defined(__SSE2__)
// Of sixteen lengths, those below depth as bits: a byte below it is left as it is by the least of
// it and depth - 1 (highest, in every byte).
unsigned lengthsBelow(const uint8_t* lengths, __m128i highest)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes)));
}
#endif

} // namespace

std::size_t WordTrie::endOfBranch(std::size_t from, std::size_t depth) const
{
    std::size_t at = from;
    const std::size_t count = shared.size();
    // Most often the next word already lies past the branch.
    if (at >= count || shared[at] < depth) {
        return at;
    }
#if defined(__SSE2__)
    // Sixteen lengths at a time; the lowest set bit of found belongs to the first below depth.
    if (depth >= 1 && depth <= 256) {
        const __m128i highest = _mm_set1_epi8(static_cast<char>(depth - 1));
        for (; at + 16 <= count; at += 16) {
            if (const unsigned found = lengthsBelow(shared.data() + at, highest); found != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(found));
            }
        }
    }
#else
    // Eight lengths at a time: a byte below depth (at most 128) sets its top bit in found, and
    // the lowest set bit belongs to the first such byte.
    if constexpr (std::endian::native == std::endian::little) {
        if (depth <= 128) {
            constexpr uint64_t ones = 0x0101010101010101ULL;
            constexpr uint64_t tops = 0x8080808080808080ULL;
            const uint64_t below = ones * depth;
            for (; at + 8 <= count; at += 8) {
                uint64_t lengths;
                std::memcpy(&lengths, shared.data() + at, sizeof lengths);
                const uint64_t found = (lengths - below) & ~lengths & tops;
                if (found != 0) {
                    return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
                }
            }
        }
    }
#endif
    while (at < count && shared[at] >= depth) {
        ++at;
    }
    return at;
}

std::size_t WordTrie::nearEndOfBranch(std::size_t from, std::size_t depth) const
{
#if defined(__SSE2__)
    if (depth >= 1 && depth <= 256 && from + 16 <= shared.size()) {
        if (const unsigned found = lengthsBelow(shared.data() + from, _mm_set1_epi8(static_cast<char>(depth - 1)));
            found != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(found));
        }
    }
#else
    (void)from;
    (void)depth;
#endif
    return 0;
}

std::size_t WordTrie::placeOf(const StringPool& pool, std::u16string_view word) const
{
    return static_cast<std::size_t>(
        std::partition_point(branches.begin(), branches.end(),
                             [&](const Branch& branch) { return pool.get(branch.word) < word; }) -
        branches.begin());
}

void WordTrie::offerNearest(const StringPool& pool, const PatternDistance& pattern, std::u16string_view query,
                            std::size_t shortest, std::size_t longest, NearestSelection& selection,
                            const util::Helpers& helpers, std::size_t splitFrom) const
{
    // One walk within the distance the query's neighbours reach, which tightens as near words
    // are found: from the first word that shares the query's first unit on, as most near words
    // do (a word is seldom mistyped at its start), then the words before it.
    const uint32_t within = selection.threshold();
    const std::size_t place = placeOf(pool, query.substr(0, 1));
    const std::size_t count = branches.size();
    if (helpers.count == 0 || countWithin(shortest, longest) < splitFrom
        || (helpers.outlook && !helpers.outlook->worthAsking())) {
        PatternWalk walker(pattern, shortest, within);
        walk(pool, walker, shortest, longest, within, place, count, selection);
        walk(pool, walker, shortest, longest, within, 0, place, selection);
        return;
    }
    // Shared out, the parts go in the same order, from the query's place around.
    const std::size_t parts = (helpers.count + 1) * partsEach;
    SharedBound bound;
    std::mutex mutex;
    std::vector<NearestSelection> found;
    util::shareParts(parts, helpers, [&](const util::NextPart& next) {
        NearestSelection own = selection.partner(bound);
        PatternWalk walker(pattern, shortest, within);
        // Where this participant's last stretch ended (none yet), and where its walk stopped: at
        // that end, or past it when a dead beginning reached beyond.
        std::size_t ended = count + 1;
        std::size_t stopped = 0;
        // A stretch that begins where the last one ended goes on with the same walk, as a lone
        // walk would: a participant that takes the parts in a row reads no beginning again.
        const auto walkStretch = [&](std::size_t from, std::size_t to) {
            if (from != ended) {
                stopped = walk(pool, walker, shortest, longest, within, from, to, own, false);
            } else if (stopped < to) {
                stopped = walk(pool, walker, shortest, longest, within, stopped, to, own, true);
            }
            ended = to;
        };
        while (const auto part = next()) {
            const std::size_t from = (place + count * *part / parts) % count;
            const std::size_t to = (place + count * (*part + 1) / parts) % count;
            if (from <= to) {
                walkStretch(from, to);
            } else {
                walkStretch(from, count);
                walkStretch(0, to);
            }
        }
        std::lock_guard lock(mutex);
        found.push_back(std::move(own));
    });
    for (auto& own : found) {
        selection.merge(std::move(own));
    }
}

std::size_t WordTrie::walk(const StringPool& pool, PatternWalk& pattern, std::size_t shortest, std::size_t longest,
                           uint32_t within, std::size_t from, std::size_t to, NearestSelection& selection,
                           bool goingOn) const
{
    std::size_t at = from;
    if (!goingOn && at < to && shared[at] != 0) {
        // The beginning the first word shares with the words before it lies above its branch:
        // read for every length.
        const uint32_t limit = std::min(within, selection.threshold());
        const auto beginning = pool.get(branches[at].word).substr(0, shared[at]);
        const std::size_t deadPrefix =
            pattern.descend(beginning, 0, limit, limit, longest, std::numeric_limits<std::size_t>::max()).deadPrefix;
        if (deadPrefix != 0) {
            at = endOfBranch(at + 1, deadPrefix);
        }
    }
    // The selection's weight floor as last seen, and coarsely: branches below it are too light.
    uint32_t floorSeen = 0;
    uint8_t lightBelow = 0;
    while (at < to) {
        selection.follow();
        const Branch branch = branches[at];
        // Most branches are cut by their unit alone; the word of one that is not is on its way.
        __builtin_prefetch(pool.place(branch.word));
        const std::size_t depth = shared[at];
        // Where the walk goes on when this branch is cut, as most are: its branch is on its way
        // too, while the branch's own is read.
        const std::size_t beside = nearEndOfBranch(at + 1, depth + 1);
        if (beside != 0) {
            __builtin_prefetch(&branches[beside]);
        }
        // No word below is longer than this.
        const std::size_t branchLongest = std::min<std::size_t>(longest, branch.longest);
        if (branchLongest < shortest) {
            at = beside != 0 ? beside : endOfBranch(at + 1, depth + 1);
            continue;
        }
        const uint32_t threshold = selection.threshold();
        const uint32_t limit = std::min(within, threshold);
        if (selection.weightFloor() != floorSeen) {
            floorSeen = selection.weightFloor();
            lightBelow = floorSeen > 0 ? coarseWeight(floorSeen) : 0;
        }
        // A branch too light to enter at the threshold must lie nearer.
        uint32_t branchLimit = limit;
        if (branch.heaviest < lightBelow && threshold > 0) {
            branchLimit = std::min(limit, threshold - 1);
        }
        // Past what the next word shares with this one, only this word goes on; its branch then
        // holds it alone, and its length is the branch's longest.
        const std::size_t alone = at + 1 < shared.size() ? shared[at + 1] : 0;
        std::size_t reached = depth;
        if (branch.unit != noUnit) {
            const std::size_t deadPrefix =
                pattern.branch(depth, branch.unit, limit, branchLimit,
                               depth < alone ? shortest : branchLongest, branchLongest);
            if (deadPrefix != 0) {
                at = beside != 0 && deadPrefix == depth + 1 ? beside : endOfBranch(at + 1, deadPrefix);
                continue;
            }
            ++reached;
        }
        const auto word = pool.get(branch.word);
        const auto descent = pattern.descend(word, reached, limit, branchLimit, branchLongest, alone);
        if (descent.deadPrefix != 0) {
            // The words below the dead beginning lie together after this one. The first word past
            // them shares with this one what it shares with the word before it.
            at = endOfBranch(at + 1, descent.deadPrefix);
            continue;
        }
        // The weight is read only for a word within the limit.
        if (word.size() >= shortest && descent.distance <= limit &&
            descent.distance <= selection.thresholdFor(weights[at])) {
            selection.offer(descent.distance, weights[at], word);
        }
        ++at;
    }
    return at;
}

void WordTrie::offerAll(const StringPool& pool, std::u16string_view word, std::size_t shortest, std::size_t longest,
                        NearestSelection& selection) const
{
    for (std::size_t at = 0; at < branches.size(); ++at) {
        const auto candidate = pool.get(branches[at].word);
        if (candidate.size() >= shortest && candidate.size() <= longest) {
            selection.offer(static_cast<uint32_t>(util::levenshteinDistance(word, candidate)), weights[at], candidate);
        }
    }
}

} // namespace vx7::app::offline
