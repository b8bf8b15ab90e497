/*
 * Tests the lazy coroutine task and its helpers detach, startEagerly, then and withErrorHandler,
 * mostly by driving coroutines from plain code. Tracked counts live instances so a test can see
 * when a coroutine frame's arguments are destroyed, and ManualEvent parks a coroutine until the
 * test resumes it by hand. runInline awaits a task inside a detached wrapper so its value or
 * exception can be read synchronously. The tests check that a task's body runs only once it is
 * awaited or started, that frames die with their owner, and on which thread results and error
 * handlers arrive.
 */
#include "src/util/lazy.h"

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "src/util/thread_pool.h"

namespace {

using valmerik::_lazy::detach;
using valmerik::_lazy::lazy;
using valmerik::_lazy::startEagerly;
using valmerik::_lazy::then;
using valmerik::_lazy::withErrorHandler;

// Counts live instances, to see when a coroutine's locals and arguments are destroyed.
struct Tracked {
    explicit Tracked(int& live) : live(&live) { ++live; }
    // The moved-from object's pointer is nulled so only one instance decrements: Tracked(live)
    // makes live 1, moving it into a coroutine frame keeps it 1, and destroying the emptied
    // temporary leaves it at 1.
    Tracked(Tracked&& other) noexcept : live(std::exchange(other.live, nullptr)) {}
    ~Tracked()
    {
        if (live) {
            --*live;
        }
    }
    int* live;
};

// A single awaitable that the test resumes by hand, standing in for a system operation.
struct ManualEvent {
    std::coroutine_handle<> waiting;
    bool await_ready() const noexcept { return false; }
    // await_ready is always false, so the awaiting coroutine always suspends here and stays parked
    // until the test calls waiting.resume().
    void await_suspend(std::coroutine_handle<> h) noexcept { waiting = h; }
    void await_resume() const noexcept {}
};

lazy<int> value(int v)
{
    co_return v;
}

lazy<int> sumOfChain(int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        // Each iteration awaits a task that finishes without suspending, so with a count of a
        // million these resumptions must not pile up on the stack.
        sum += co_await value(1);
    }
    co_return sum;
}

// Runs a task that completes without suspending, from plain code.
template <typename T>
T runInline(lazy<T> task)
{
    // Both locals are written by the wrapper coroutine through references, which stay valid
    // because a task that never suspends makes detach finish the wrapper before it returns.
    std::optional<T> result;
    std::exception_ptr error;
    detach([](lazy<T> t, std::optional<T>& out, std::exception_ptr& err) -> lazy<void> {
        try {
            out.emplace(co_await t);
        } catch (...) {
            err = std::current_exception();
        }
    }(std::move(task), result, error));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

TEST(Lazy, TaskDestroyedUnawaitedNeverRunsItsBody)
{
    int live = 0;
    bool ran = false;
    {
        auto task = [](Tracked, bool& ran) -> lazy<void> {
            ran = true;
            co_return;
        }(Tracked(live), ran);
        EXPECT_EQ(live, 1); // the argument is kept in the coroutine
    }
    // A lazy task suspends before its body, so destroying the unawaited task destroys the frame
    // with its moved-in Tracked argument and ran stays false.
    EXPECT_FALSE(ran);
    EXPECT_EQ(live, 0);
}

TEST(Lazy, LongChainOfImmediateAwaitsDoesNotGrowTheStack)
{
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer keeps a shadow stack of every call that tail calls do not unwind.
    GTEST_SKIP() << "too deep for ThreadSanitizer's shadow stack";
#endif
    // Sums one million values of 1.
    EXPECT_EQ(runInline(sumOfChain(1'000'000)), 1'000'000);
}

TEST(Lazy, ValueIsMovedOutOnTheSameThread)
{
    auto outer = []() -> lazy<std::unique_ptr<int>> {
        auto id = std::this_thread::get_id();
        // The inner task finishes inside the outer one; the result is a move-only unique_ptr, so
        // it can only arrive by being moved out.
        auto p = co_await []() -> lazy<std::unique_ptr<int>> { co_return std::make_unique<int>(7); }();
        EXPECT_EQ(std::this_thread::get_id(), id);
        co_return p;
    };
    EXPECT_EQ(*runInline(outer()), 7);
}

TEST(Lazy, ExceptionReachesTheAwaiterAsTheSameObject)
{
    const std::runtime_error* thrown = nullptr;
    auto failing = [](const std::runtime_error*& thrown) -> lazy<void> {
        try {
            throw std::runtime_error("x");
        } catch (const std::runtime_error& e) {
            // The address of the thrown object is kept so the awaiter can check that it catches
            // this very object, not a copy.
            thrown = &e;
            throw;
        }
        // Never reached; the co_return only makes the lambda a coroutine, so the throw ends up
        // stored in the task.
        co_return;
    };
    auto outer = [&]() -> lazy<int> {
        try {
            co_await failing(thrown);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(&e, thrown);
            EXPECT_STREQ(e.what(), "x");
            co_return 1;
        }
        co_return 0;
    };
    EXPECT_EQ(runInline(outer()), 1);
}

TEST(Lazy, DetachOfTaskThatNeverSuspendsFinishesBeforeReturning)
{
    int live = 0;
    bool finished = false;
    detach([](Tracked, bool& finished) -> lazy<int> {
        finished = true;
        co_return 3;
    }(Tracked(live), finished));
    EXPECT_TRUE(finished);
    // detach destroys a finished frame before returning, so the Tracked argument is gone as well.
    EXPECT_EQ(live, 0);
}

TEST(Lazy, WithErrorHandlerGivesTheHandlersValue)
{
    auto failing = []() -> lazy<bool> {
        throw std::runtime_error("boom");
        co_return true;
    };
    std::string seen;
    auto wrapped = withErrorHandler(failing(), [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            seen = ex.what();
        }
        // The handler's return value becomes the wrapped task's result in place of the failed
        // bool.
        return false;
    });
    EXPECT_FALSE(runInline(std::move(wrapped)));
    EXPECT_EQ(seen, "boom");
}

TEST(Lazy, WithErrorHandlerRunsOnTheThreadThatFinishedTheTask)
{
    // One worker thread, so pool.schedule() moves the task onto a thread that is not the test's.
    vx7::util::ThreadPool pool(1);
    std::promise<std::thread::id> handlerThread;
    std::promise<std::thread::id> taskThread;
    auto task = [](vx7::util::ThreadPool& pool, std::promise<std::thread::id>& taskThread) -> lazy<void> {
        co_await pool.schedule();
        taskThread.set_value(std::this_thread::get_id());
        throw std::runtime_error("after hop");
    };
    detach(withErrorHandler(task(pool, taskThread),
                            [&](std::exception_ptr) { handlerThread.set_value(std::this_thread::get_id()); }));
    // get() blocks until the handler has run; it must report the pool thread that threw, not the
    // test thread.
    auto handlerId = handlerThread.get_future().get();
    EXPECT_EQ(handlerId, taskThread.get_future().get());
    EXPECT_NE(handlerId, std::this_thread::get_id());
}

// An awaiting coroutine that the test owns and can destroy while it waits.
struct OwnedAwaiter {
    struct promise_type {
        OwnedAwaiter get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // Runs eagerly up to its first co_await; final_suspend keeps the frame alive after the
        // body ends, so the destructor's destroy() always has a valid frame.
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~OwnedAwaiter() { handle.destroy(); }
};

OwnedAwaiter awaitAndFlag(lazy<void>& task, bool& resumed)
{
    co_await task;
    resumed = true;
}

lazy<void> waitFor(Tracked, ManualEvent& event)
{
    co_await event;
}

lazy<void> awaitInner(Tracked, int& live, ManualEvent& event)
{
    co_await waitFor(Tracked(live), event);
}

TEST(Lazy, DestroyingSuspendedTaskDestroysTheInnerTaskAndNeverResumesTheAwaiter)
{
    int live = 0;
    ManualEvent event;
    bool awaiterResumed = false;
    {
        // awaitInner's Tracked argument plus the one passed on to waitFor make live 2 once both
        // frames exist.
        auto task = awaitInner(Tracked(live), live, event);
        OwnedAwaiter awaiter = awaitAndFlag(task, awaiterResumed);
        // A parked handle shows that awaiting the outer task ran the chain down to the
        // ManualEvent.
        EXPECT_TRUE(event.waiting);
        EXPECT_EQ(live, 2);
    }
    // The awaiter, declared later, is destroyed first, then the task, whose destruction also
    // destroys waitFor's frame; the event is never resumed, so neither coroutine continues.
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(awaiterResumed);
}

TEST(Lazy, StartEagerlyRunsAtOnceAndHandsOverTheOutcome)
{
    ManualEvent event;
    bool started = false;
    // startEagerly runs the body right away up to the co_await event, so started is true before
    // anyone awaits.
    auto eager = startEagerly([](ManualEvent& event, bool& started) -> lazy<int> {
        started = true;
        co_await event;
        co_return 5;
    }(event, started));
    EXPECT_TRUE(started);

    std::optional<int> got;
    detach([](lazy<int> t, std::optional<int>& got) -> lazy<void> { got = co_await t; }(std::move(eager), got));
    EXPECT_FALSE(got);
    // Resuming finishes the eager task, which passes 5 straight to the detached awaiter within
    // this call.
    event.waiting.resume();
    EXPECT_EQ(got, 5);
}

TEST(Lazy, StartEagerlyOfFinishedTaskAndOfDiscardedOne)
{
    // A task that completes during startEagerly still passes its value to a later awaiter.
    EXPECT_EQ(runInline(startEagerly(value(9))), 9);

    ManualEvent event;
    int live = 0;
    {
        auto discarded = startEagerly([](Tracked, ManualEvent& event) -> lazy<void> {
            co_await event;
            throw std::runtime_error("nobody listens");
        }(Tracked(live), event));
    }
    // The eager coroutine outlives its discarded lazy; resuming it throws with no awaiter, and the
    // test checks only that its frame, with the Tracked argument, is then freed.
    EXPECT_EQ(live, 1); // still running
    event.waiting.resume();
    EXPECT_EQ(live, 0);
}

TEST(Lazy, ThenPassesTheResultAndTheException)
{
    // then applies the function to the task's value: 2 * 10 gives 20.
    EXPECT_EQ(runInline(then(value(2), [](int v) { return v * 10; })), 20);
    auto failing = []() -> lazy<int> {
        throw std::logic_error("no");
        co_return 0;
    };
    bool called = false;
    EXPECT_THROW(runInline(then(failing(), [&](int) {
                     called = true;
                     return 0;
                 })),
                 std::logic_error);
    // On failure the function is skipped and the original logic_error reaches the awaiter.
    EXPECT_FALSE(called);
}

} // namespace
