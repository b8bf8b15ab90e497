/*
 * Builds the tree that visit() walks: each leaf takes its block's greatest weight, and each inner
 * node the greater of its two children.
 */
#include "src/app/offline/block_maxima.h"

#include <algorithm>
#include <bit>

namespace vx7::app::offline {

BlockMaxima::BlockMaxima(const std::vector<int32_t>& weights) : entryCount(weights.size())
{
    const std::size_t blocks = (weights.size() + blockSize - 1) / blockSize;
    // Rounded up to a power of two: 70 entries make 3 blocks and 4 leaves.
    leafCount = std::bit_ceil(std::max<std::size_t>(blocks, 1));
    tree.assign(2 * leafCount, none);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        auto& leaf = tree[leafCount + i / blockSize];
        leaf = std::max(leaf, weights[i]);
    }
    for (std::size_t node = leafCount - 1; node > 0; --node) {
        tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    }
}

} // namespace vx7::app::offline
