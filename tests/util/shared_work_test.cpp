#include "src/util/shared_work.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/util/thread_pool.h"

namespace {

using vx7::util::Helpers;
using vx7::util::NextPart;

// The calling thread's processors, given back when the object goes.
struct ThreadAffinity {
    ThreadAffinity() { known = sched_getaffinity(0, sizeof all, &all) == 0; }
    ~ThreadAffinity()
    {
        if (known) {
            sched_setaffinity(0, sizeof all, &all);
        }
    }
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;
    cpu_set_t all;
    bool known = false;
};

// Keeps the calling thread on one processor.
bool pinTo(int processor)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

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

// Helpers that never come in time are asked ever less often (every 2nd, 4th ... 32nd call), and
// the work is done all the same; one that takes part has them asked again.
TEST(SharedWork, HelpersAskedInVainAreAskedLessOftenUntilOneTakesPart)
{
    vx7::util::JoinOutlook outlook;
    std::vector<std::function<void()>> late;
    const Helpers helpers{[&late](std::function<void()> function) { late.push_back(std::move(function)); }, 1,
                          &outlook};
    std::vector<int> askedAt;
    for (int call = 0; call < 70; ++call) {
        const std::size_t before = late.size();
        std::size_t done = 0;
        vx7::util::shareParts(4, outlook.worthAsking() ? helpers : Helpers{}, [&](const NextPart& next) {
            while (next()) {
                ++done;
            }
        });
        EXPECT_EQ(done, 4u);
        if (late.size() > before) {
            askedAt.push_back(call);
        }
    }
    EXPECT_EQ(askedAt, (std::vector<int>{0, 2, 6, 14, 30, 62}));
    for (auto& task : late) {
        task();
    }

    // A helper that took part has them asked at once; one call in vain after it sends the next 7
    // alone, as the calls in vain before it are halved, not forgotten.
    outlook.asked(true);
    EXPECT_TRUE(outlook.worthAsking());
    outlook.asked(false);
    int alone = 0;
    while (!outlook.worthAsking()) {
        ++alone;
    }
    EXPECT_EQ(alone, 7);
    // Taking part again and again, they are asked every time.
    for (int call = 0; call < 4; ++call) {
        outlook.asked(true);
        EXPECT_TRUE(outlook.worthAsking());
    }
}

// A helper that joins and then holds a part long after the caller is done (it lost its
// processor to another program) is of no use: the next call works alone. One that keeps up
// has the next call ask again.
TEST(SharedWork, AHelperThatKeepsTheCallerWaitingCountsAsAskedInVain)
{
    if (vx7::util::availableProcessors() < 2) {
        GTEST_SKIP() << "a helper joins only on another processor than the caller's";
    }
    const ThreadAffinity affinity;
    ASSERT_TRUE(affinity.known);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &affinity.all)) {
            processors.push_back(cpu);
        }
    }
    // The worker is pinned with the thread that makes it, the caller on the other processor.
    ASSERT_TRUE(pinTo(processors[1]));
    vx7::util::ThreadPool pool(1);
    ASSERT_TRUE(pinTo(processors[0]));

    vx7::util::JoinOutlook outlook;
    Helpers helpers = poolHelpers(pool, 1);
    helpers.outlook = &outlook;
    const auto caller = std::this_thread::get_id();
    for (const bool keepsWaiting : {false, true}) {
        std::atomic<bool> helperHasAPart{false};
        std::atomic<bool> helperDone{false};
        std::atomic<bool> callerDone{false};
        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> callerDoneAt{0};
        const auto start = Clock::now();
        vx7::util::shareParts(2, helpers, [&](const NextPart& next) {
            const bool isCaller = std::this_thread::get_id() == caller;
            while (next()) {
                if (!isCaller) {
                    helperHasAPart = true;
                    if (keepsWaiting) {
                        // Holds its part for twice as long as the caller worked, counted
                        // from when the caller is done.
                        while (!callerDone) {
                        }
                        const auto done = Clock::time_point(Clock::duration(callerDoneAt.load()));
                        while (Clock::now() - done < 2 * (done - start)) {
                        }
                    }
                } else {
                    // The caller's part lasts until the helper holds the other (keeping up,
                    // until it is done with it), and long enough that the moment a helper on a
                    // busy machine may take to leave is short beside it.
                    const auto& awaited = keepsWaiting ? helperHasAPart : helperDone;
                    while (!awaited || Clock::now() - start < std::chrono::milliseconds(100)) {
                        std::this_thread::yield();
                    }
                }
            }
            if (isCaller) {
                callerDoneAt = Clock::now().time_since_epoch().count();
                callerDone = true;
            } else {
                helperDone = true;
            }
        });
        EXPECT_EQ(outlook.worthAsking(), !keepsWaiting) << (keepsWaiting ? "kept waiting" : "kept up");
    }
}

// The last parts of a short search end a little apart even on an idle machine; only a wait of the
// kind another program's use of a helper's processor makes counts against the helpers, or a
// heavy search after a light one works alone.
TEST(SharedWork, OnlyAWaitLongBesideTheWorkAndPastThePartsEndingApartKeepsTheCallerWaiting)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        std::chrono::nanoseconds ownWork;
        std::chrono::nanoseconds waited;
        bool keptUp;
    } cases[] = {
        {microseconds(250), microseconds(40), true},  {microseconds(1000), microseconds(130), true},
        {microseconds(250), microseconds(200), true},  {microseconds(250), microseconds(201), false},
        {microseconds(250), milliseconds(3), false},   {milliseconds(8), milliseconds(1), true},
        {milliseconds(8), microseconds(1001), false}, {milliseconds(100), milliseconds(200), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx7::util::JoinOutlook::keptUp(c.ownWork, c.waited), c.keptUp)
            << c.ownWork.count() << " ns of work, " << c.waited.count() << " ns waited";
    }
}

// Whichever processor the caller is on, its helpers run on the others, one each.
TEST(SharedWork, TheProcessorHelpersOfACallerRunOnTheOtherProcessors)
{
    const std::size_t processors = vx7::util::availableProcessors();
    const Helpers helpers = vx7::util::processorHelpers();
    if (processors < 2) {
        EXPECT_EQ(helpers.count, 0u);
        GTEST_SKIP() << "one processor: no helpers";
    }
    ASSERT_EQ(helpers.count, processors - 1);
    const ThreadAffinity affinity;
    ASSERT_TRUE(affinity.known);
    for (int own = 0; own < CPU_SETSIZE; ++own) {
        if (!CPU_ISSET(own, &affinity.all)) {
            continue;
        }
        ASSERT_TRUE(pinTo(own));
        std::vector<std::promise<int>> ran(helpers.count);
        for (auto& processor : ran) {
            helpers.post([&processor] { processor.set_value(sched_getcpu()); });
        }
        std::set<int> found;
        for (auto& processor : ran) {
            auto future = processor.get_future();
            ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            found.insert(future.get());
        }
        EXPECT_EQ(found.size(), helpers.count) << "caller on processor " << own;
        EXPECT_FALSE(found.contains(own)) << "caller on processor " << own;
    }
}

// On one processor a helper can run only in the caller's stead: it leaves every part to the
// caller, however often the caller lets it run.
TEST(SharedWork, AHelperOnTheCallersProcessorLeavesTheWorkToIt)
{
    const ThreadAffinity affinity;
    ASSERT_TRUE(affinity.known);
    ASSERT_TRUE(pinTo(sched_getcpu()));
    {
        // The workers are pinned with the thread that makes them.
        vx7::util::ThreadPool pool(2);
        const auto caller = std::this_thread::get_id();
        std::atomic<int> byHelpers{0};
        vx7::util::shareParts(200, poolHelpers(pool, 2), [&](const NextPart& next) {
            while (next()) {
                if (std::this_thread::get_id() != caller) {
                    ++byHelpers;
                }
                // Lets the helpers' tasks start.
                std::this_thread::yield();
            }
        });
        EXPECT_EQ(byHelpers, 0);
    }
}

} // namespace
