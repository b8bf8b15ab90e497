#include "src/util/thread_pool.h"

#include <array>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"

namespace {

using vx7::util::Task;
using vx7::util::ThreadPool;

TEST(Task, SmallCallablesLiveInPlaceAndLargeOnesOnTheHeap)
{
    int calls = 0;
    Task small([&calls] { ++calls; });
    std::array<char, 64> big{};
    Task large([&calls, big] { calls += 1 + big[0]; });
    Task moved = std::move(large);
    EXPECT_FALSE(large);
    small();
    moved();
    EXPECT_EQ(calls, 2);

    Task emptyFunction(std::function<void()>{});
    EXPECT_THROW(emptyFunction(), std::bad_function_call);
}

TEST(ThreadPool, TasksRunInOrderOnOneWorkerAndQueuedOnesAreDroppedOnDestruction)
{
    std::vector<int> order;
    std::atomic<bool> release{false};
    std::atomic<int> droppedRan{0};
    {
        ThreadPool pool(1);
        pool.post(Task([&] {
            while (!release) {
                std::this_thread::yield();
            }
        }));
        for (int i = 0; i < 5; ++i) {
            pool.post(Task([&order, i] { order.push_back(i); }));
        }
        release = true;
        // Wait for the five to run, then queue more behind a task that holds the worker.
        std::atomic<int> done{0};
        pool.post(Task([&done] { done = 1; }));
        while (done == 0) {
            std::this_thread::yield();
        }
        std::atomic<bool> hold{true};
        std::atomic<bool> holding{false};
        pool.post(Task([&] {
            holding = true;
            while (hold) {
                std::this_thread::yield();
            }
        }));
        while (!holding) {
            std::this_thread::yield();
        }
        pool.post(Task([&droppedRan] { ++droppedRan; }));
        // Stop from another thread while the worker is held: the queued task must be dropped.
        std::thread stopper([&pool] { pool.stop(); });
        while (true) {
            // stop() sets running=false before joining; give it that moment by polling post.
            Task probe([] {});
            pool.post(std::move(probe));
            if (probe) { // left in our object: the pool has stopped
                break;
            }
            std::this_thread::yield();
        }
        hold = false;
        stopper.join();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(droppedRan, 0);
}

TEST(ThreadPool, PostAfterStopLeavesTheTaskWithTheCallerAndStopTwiceIsHarmless)
{
    ThreadPool pool(2);
    pool.stop();
    pool.stop();
    bool ran = false;
    Task task([&ran] { ran = true; });
    pool.post(std::move(task));
    EXPECT_TRUE(task);
    EXPECT_FALSE(ran);
}

TEST(ThreadPool, ThrowingTasksAreLoggedAndTheWorkerGoesOn)
{
    vx7::testing::LogCapture log;
    std::atomic<bool> after{false};
    {
        ThreadPool pool(1);
        pool.post(Task([] { throw std::runtime_error("x"); }));
        pool.post(Task([] { throw 42; }));
        pool.post(Task([&after] { after = true; }));
        while (!after) {
            std::this_thread::yield();
        }
    }
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: Uncaught exception in background thread: x");
    EXPECT_EQ(lines[1], "error: Uncaught unknown exception in background thread");
}

class StaticPool : public ::testing::Test {
protected:
    ~StaticPool() override { vx7::util::destroyStaticThreadPool(); }
    vx7::testing::ScopedFakePlatform platform;
};

TEST_F(StaticPool, LifecycleAndErrors)
{
    EXPECT_THROW((void)vx7::util::resumeOnThreadPool(), std::logic_error);
    vx7::util::destroyStaticThreadPool(); // nothing there: no effect
    vx7::util::createStaticThreadPool();
    try {
        vx7::util::createStaticThreadPool();
        FAIL() << "a second static pool was created";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Only one instance of static thread pool allowed");
    }
    auto hop = []() -> vx7::lazy<std::thread::id> {
        co_await vx7::util::resumeOnThreadPool();
        auto worker = std::this_thread::get_id();
        co_await vx7::util::resumeOnMainThread();
        co_return worker;
    };
    auto worker = vx7::testing::runLazy(hop(), *platform);
    EXPECT_NE(worker, std::this_thread::get_id());

    vx7::util::destroyStaticThreadPool();
    try {
        (void)vx7::util::resumeOnThreadPool();
        FAIL() << "hop without a pool";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Static thread pool not instantiated");
    }
}

TEST_F(StaticPool, HopToMainThreadNeverCompletesInline)
{
    bool continued = false;
    valmerik::_lazy::detach([](bool& continued) -> vx7::lazy<void> {
        co_await vx7::util::resumeOnMainThread();
        continued = true;
    }(continued));
    EXPECT_FALSE(continued);
    EXPECT_TRUE(platform->pumpUntil([&] { return continued; }));
}

TEST_F(StaticPool, RefusedHopToMainThreadThrowsIntoTheAwaiter)
{
    platform->refuseMainThreadWork(true);
    auto task = []() -> vx7::lazy<void> { co_await vx7::util::resumeOnMainThread(); };
    try {
        vx7::testing::runLazy(task(), *platform);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to queue function in main thread dispatcher queue");
    }
}

} // namespace
