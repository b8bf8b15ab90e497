#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <queue>
#include <vector>

namespace vx7::app::offline {

// The greatest weight of every block of consecutive entries, in a tree of maxima over the
// blocks, so that the heaviest entries of any range are found without reading the whole range:
// blocks are read heaviest first until none left can reach the lightest weight still wanted.
class BlockMaxima {
public:
    static constexpr std::size_t blockSize = 32;

    BlockMaxima() = default;
    explicit BlockMaxima(const std::vector<int32_t>& weights);

    // Calls read(from, to) for runs of entries of [first, last): the two partial blocks at the
    // ends first, then whole blocks by descending greatest weight. Stops once floor(), the
    // lightest weight that can still matter if any, exceeds the greatest weight of every block
    // not yet read.
    template <typename Read, typename Floor>
    void visit(std::size_t first, std::size_t last, Read&& read, Floor&& floor) const;

private:
    struct Node {
        int32_t maximum;
        std::size_t index;
        friend bool operator<(const Node& a, const Node& b) { return a.maximum < b.maximum; }
    };

    static constexpr int32_t none = std::numeric_limits<int32_t>::min();
    std::size_t entryCount = 0;
    // Leaves from leafCount on, one per block; node i holds the greater of nodes 2i and 2i + 1.
    std::size_t leafCount = 0;
    std::vector<int32_t> tree;
};

template <typename Read, typename Floor>
void BlockMaxima::visit(std::size_t first, std::size_t last, Read&& read, Floor&& floor) const
{
    if (first >= last) {
        return;
    }
    std::size_t firstBlock = (first + blockSize - 1) / blockSize;
    const std::size_t lastBlock = last / blockSize;
    if (firstBlock >= lastBlock) {
        read(first, last);
        return;
    }
    if (first < firstBlock * blockSize) {
        read(first, firstBlock * blockSize);
    }
    if (lastBlock * blockSize < last) {
        read(lastBlock * blockSize, last);
    }
    // The whole blocks as the fewest subtrees that cover them.
    std::priority_queue<Node> pending;
    for (std::size_t low = firstBlock + leafCount, high = lastBlock + leafCount; low < high; low /= 2, high /= 2) {
        if (low & 1) {
            pending.push({tree[low], low});
            ++low;
        }
        if (high & 1) {
            --high;
            pending.push({tree[high], high});
        }
    }
    while (!pending.empty()) {
        const Node node = pending.top();
        const std::optional<int32_t> lightest = floor();
        if (lightest && node.maximum < *lightest) {
            return;
        }
        pending.pop();
        if (node.index < leafCount) {
            pending.push({tree[2 * node.index], 2 * node.index});
            pending.push({tree[2 * node.index + 1], 2 * node.index + 1});
            continue;
        }
        const std::size_t from = (node.index - leafCount) * blockSize;
        read(from, std::min(from + blockSize, entryCount));
    }
}

} // namespace vx7::app::offline
