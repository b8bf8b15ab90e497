#include "src/util/huge_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace vx7::util {

void adviseHugePages(const void* data, std::size_t bytes)
{
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + hugePageSize - 1) / hugePageSize * hugePageSize;
    const uintptr_t last = (begin + bytes) / hugePageSize * hugePageSize;
    if (data && first < last) {
        // Advice only: where it is refused, the pages are ordinary ones.
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

} // namespace vx7::util
