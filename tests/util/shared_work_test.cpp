#include "src/util/shared_work.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "src/util/thread_pool.h"

namespace {

using vx7::util::Helpers;
using vx7::util::NextPart;

Helpers poolHelpers(vx7::util::ThreadPool& pool, std::size_t count)
{
    return {[&pool](std::function<void()> function) { pool.post(vx7::util::Task(std::move(function))); }, count};
}

TEST(SharedWork, EveryPartIsDoneOnceWhoeverTakesIt)
{
    vx7::util::ThreadPool pool(3);
    for (const std::size_t count : {0, 1, 2, 7, 500}) {
        std::vector<std::atomic<int>> done(count);
        std::atomic<int> participants{0};
        vx7::util::shareParts(count, poolHelpers(pool, 3), [&](const NextPart& next) {
            ++participants;
            while (const auto part = next()) {
                ++done[*part];
            }
        });
        for (std::size_t part = 0; part < count; ++part) {
            EXPECT_EQ(done[part], 1) << part << " of " << count;
        }
        EXPECT_GE(participants, 1);
    }
}

TEST(SharedWork, AHelperThatStartsAfterTheWorkIsDoneDoesNothing)
{
    // The helpers' tasks are kept and run only after shareParts has returned.
    std::vector<std::function<void()>> late;
    const Helpers helpers{[&late](std::function<void()> function) { late.push_back(std::move(function)); }, 2};
    int calls = 0;
    vx7::util::shareParts(5, helpers, [&](const NextPart& next) {
        ++calls;
        while (next()) {
        }
    });
    ASSERT_EQ(late.size(), 2u);
    for (auto& task : late) {
        task();
    }
    EXPECT_EQ(calls, 1);
}

TEST(SharedWork, AFailureReachesTheCallerAfterTheHelpersHaveStopped)
{
    vx7::util::ThreadPool pool(2);
    std::atomic<int> working{0};
    EXPECT_THROW(vx7::util::shareParts(100, poolHelpers(pool, 2),
                                       [&](const NextPart& next) {
                                           ++working;
                                           while (const auto part = next()) {
                                               if (*part == 50) {
                                                   --working;
                                                   throw std::runtime_error("part 50");
                                               }
                                           }
                                           --working;
                                       }),
                 std::runtime_error);
    EXPECT_EQ(working, 0);
}

} // namespace
