// The program's share measured in pairs beside a bare client: its median and spread, and a
// verdict that never calls a difference inside the noise met or not met.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/paired_share.h"

namespace {

using vx7::bench::pairedShare;
using vx7::bench::Verdict;

// The bare client's times, and the program's: each pair differing by the given amounts.
std::vector<double> shifted(const std::vector<double>& bare, const std::vector<double>& differences)
{
    std::vector<double> program;
    for (std::size_t i = 0; i < bare.size(); ++i) {
        program.push_back(bare[i] + differences[i % differences.size()]);
    }
    return program;
}

TEST(PairedShare, VerdictFollowsTheWholeIntervalAgainstTheTarget)
{
    std::vector<double> bare;
    for (int i = 0; i < 75; ++i) {
        bare.push_back(3.0 + (i % 7) * 0.9);
    }
    const struct {
        const char* what;
        std::vector<double> differences;
        Verdict verdict;
        bool noiseOfZero;
    } cases[] = {
        {"a steady small share", {0.4, 0.5, 0.6}, Verdict::met, false},
        {"a steady large share", {2.9, 3.0, 3.1}, Verdict::notMet, false},
        // A spread wider than the target, around nothing: the run cannot tell.
        {"noise around zero", {-3.0, -1.5, 0.0, 1.5, 3.0}, Verdict::withinNoise, true},
        // Nothing beyond the noise, but all of it within the target.
        {"little noise around zero", {-0.2, 0.0, 0.2}, Verdict::met, true},
        {"noise across the target", {0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8}, Verdict::withinNoise, false},
    };
    for (const auto& c : cases) {
        const auto share = pairedShare(shifted(bare, c.differences), bare);
        EXPECT_EQ(share.pairs, 75u) << c.what;
        EXPECT_LE(share.low, share.median) << c.what;
        EXPECT_GE(share.high, share.median) << c.what;
        EXPECT_EQ(share.against(1.0), c.verdict) << c.what << ": " << vx7::bench::describe(share, "ms", 2);
        EXPECT_EQ(share.withinNoiseOfZero(), c.noiseOfZero) << c.what << ": " << vx7::bench::describe(share, "ms", 2);
    }
}

TEST(PairedShare, ABoundAtTheTargetMeetsItThoughTenthsDoNotAddUpInBinary)
{
    // Each time is the difference of two readings of the page's clock, in tenths of a millisecond:
    // in binary, 1012.7 - 1001.4 less 1511.8 - 1501.5 is a hair above 1. The share is 1 ms.
    const std::vector<double> bare(40, 1511.8 - 1501.5);
    const auto atTarget = pairedShare(std::vector<double>(40, 1012.7 - 1001.4), bare);
    ASSERT_GT(atTarget.high, 1.0);
    EXPECT_EQ(atTarget.against(1.0), Verdict::met);
    EXPECT_EQ(pairedShare(std::vector<double>(40, 1012.8 - 1001.4), bare).against(1.0), Verdict::notMet);
}

TEST(PairedShare, MedianOfTheDifferencesNotTheDifferenceOfMedians)
{
    // Three pairs alike, two that differ by 5: the medians of the two sides differ by 2.
    const std::vector<double> bare = {1, 2, 3, 4, 5};
    const std::vector<double> program = {6, 7, 3, 4, 5};
    const auto share = pairedShare(program, bare);
    EXPECT_DOUBLE_EQ(share.median, 0.0);
    EXPECT_DOUBLE_EQ(share.low, 0.0);
    EXPECT_DOUBLE_EQ(share.high, 5.0);
    EXPECT_EQ(vx7::bench::describe(share, "ms", 1),
              "median 0.0 ms, 95 % interval 0.0 to 5.0 ms over 5 pairs (no difference beyond the noise)");

    const auto steady = pairedShare({2, 3, 4}, {1, 2, 3});
    EXPECT_EQ(vx7::bench::describe(steady, "ms", 1), "median 1.0 ms, 95 % interval 1.0 to 1.0 ms over 3 pairs");
}

TEST(PairedShare, UnpairedSamplesAreRefused)
{
    EXPECT_THROW(pairedShare({1, 2}, {1}), std::invalid_argument);
    EXPECT_THROW(pairedShare({}, {}), std::invalid_argument);
}

} // namespace
