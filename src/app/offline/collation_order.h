#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "src/util/collator.h"

namespace vx7::app::offline {

// The positions of the words sorted by the collator's order; words that collate equal keep
// their relative order. Uses ICU sort keys, whose byte order is the collator's order.
std::vector<uint32_t> collationOrder(const std::vector<std::u16string_view>& words, const util::Collator& collator);

} // namespace vx7::app::offline
