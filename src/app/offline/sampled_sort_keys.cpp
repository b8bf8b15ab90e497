#include "src/app/offline/sampled_sort_keys.h"

#include <algorithm>

namespace vx7::app::offline {

std::pair<std::size_t, std::size_t> SampledSortKeys::narrow(std::string_view key, std::size_t listSize) const
{
    // The first sample not below the key; the word sought lies after the sample before it.
    std::size_t low = 0;
    std::size_t high = ends.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (sample(middle) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::size_t first = low == 0 ? 0 : (low - 1) * step + 1;
    const std::size_t last = low == ends.size() ? listSize : low * step;
    return {std::min(first, listSize), std::min(last, listSize)};
}

} // namespace vx7::app::offline
