#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx7::app::offline {

// The sort keys of every step-th word of a list in collation order, so that a binary search
// over the list needs the collator only within one step.
class SampledSortKeys {
public:
    static constexpr std::size_t step = 32;

    void add(std::string_view key)
    {
        keys += key;
        ends.push_back(static_cast<uint32_t>(keys.size()));
    }

    // The list positions between which the first word whose key is not below the given key
    // lies: [first, last] holds it, or it is last when no word in [first, last) qualifies.
    std::pair<std::size_t, std::size_t> narrow(std::string_view key, std::size_t listSize) const;

private:
    std::string_view sample(std::size_t at) const
    {
        const uint32_t begin = at == 0 ? 0 : ends[at - 1];
        return std::string_view(keys).substr(begin, ends[at] - begin);
    }

    std::string keys;
    std::vector<uint32_t> ends;
};

} // namespace vx7::app::offline
