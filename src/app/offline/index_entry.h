#pragma once

#include <cstdint>

#include "src/app/offline/string_pool.h"

namespace vx7::app::offline {

// One indexed word: where it lies in the pool and its weight.
struct IndexEntry {
    StringRef word;
    int32_t weight;
};

} // namespace vx7::app::offline
