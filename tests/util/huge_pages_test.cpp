#include "src/util/huge_pages.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vx7::util::BulkArray;
using vx7::util::hugePageSize;

// Whether the system gives huge pages or not, and wherever the advice falls, the memory is
// ordinary memory that holds what is written.
TEST(HugePages, BulkArraysOfEverySizeHoldWhatIsWritten)
{
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, hugePageSize / 8 - 1,
                                    hugePageSize / 8, hugePageSize / 8 + 1, 3 * hugePageSize / 8 + 5}) {
        SCOPED_TRACE(count);
        BulkArray<uint64_t> items(count);
        ASSERT_EQ(items.size(), count);
        ASSERT_TRUE(count == 0 || items.data() != nullptr);
        std::iota(items.begin(), items.end(), uint64_t{7});
        for (std::size_t at = 0; at < count; at += 4093) {
            ASSERT_EQ(items[at], at + 7);
        }
        if (count > 0) {
            EXPECT_EQ(items[count - 1], count + 6);
        }
        BulkArray<uint64_t> moved = std::move(items);
        EXPECT_EQ(moved.size(), count);
    }
    EXPECT_EQ(BulkArray<int>().data(), nullptr);
}

TEST(HugePages, AdviceOnAnyRangeLeavesTheMemoryAsItWas)
{
    std::vector<uint8_t> bytes(3 * hugePageSize, 0x5A);
    // Nothing, a range within one huge page, one not aligned to them, and one past the middle.
    vx7::util::adviseHugePages(nullptr, 0);
    vx7::util::adviseHugePages(nullptr, hugePageSize * 4);
    vx7::util::adviseHugePages(bytes.data() + 1, 100);
    vx7::util::adviseHugePages(bytes.data() + 1, bytes.size() - 1);
    vx7::util::adviseHugePages(bytes.data(), bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        ASSERT_EQ(bytes[at], 0x5A) << at;
    }
}

} // namespace
