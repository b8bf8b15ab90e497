/*
 * Tests for the ThreadPoolTimer implementation. Periodic timers run on a manual clock whose
 * advance() result each test compares with the number of ticks that fall due. Handlers run on a
 * pool thread and report through atomics, which the test thread waits on by pumping for at most
 * ten seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winapi/testing/pump.h"
#include "winapi/testing/timer_clock.h"
#include "windows.h"

namespace {

using namespace std::chrono_literals;
using winrt::Windows::Foundation::TimeSpan;
using winrt::Windows::System::Threading::ThreadPoolTimer;

// Both fields are atomic because the handler writes them on a pool thread while the test thread
// reads them.
struct Ticks {
    std::atomic<int> count{0};
    std::atomic<pid_t> thread{0};
};

// The handler holds ticks by reference, so every test that uses this cancels the timer before its
// Ticks goes out of scope.
ThreadPoolTimer counting(Ticks& ticks, TimeSpan period)
{
    return ThreadPoolTimer::CreatePeriodicTimer(
        [&ticks](const ThreadPoolTimer& timer) {
            EXPECT_TRUE(timer);
            ticks.thread = gettid();
            ++ticks.count;
        },
        period);
}

bool waitFor(const std::function<bool()>& condition)
{
    // Returns false when the condition still fails after ten seconds of pumping, so the ASSERT
    // around it ends the test rather than hanging it.
    return winapi::testing::pumpUntil(condition, 10s);
}

TEST(ThreadPoolTimer, KeepsItsPeriodInHundredNanosecondUnits)
{
    winapi::testing::ScopedManualTimerClock clock;
    Ticks ticks;
    auto timer = counting(ticks, 60s);
    // The period is 60 s in 100 ns units: 60 × 10,000,000 = 600,000,000.
    EXPECT_EQ(timer.Period().count(), 600'000'000);
    timer.Cancel();
}

TEST(ThreadPoolTimer, TicksFirstOnePeriodAfterCreationOnAPoolThread)
{
    winapi::testing::ScopedManualTimerClock clock;
    Ticks ticks;
    auto timer = counting(ticks, 60s);
    // At 59 s nothing is due yet; the next second reaches the 60 s deadline and fires exactly one
    // tick.
    EXPECT_EQ(clock.advance(59s), 0u);
    EXPECT_EQ(clock.advance(1s), 1u);
    ASSERT_TRUE(waitFor([&] { return ticks.count == 1; }));
    // The handler must have run on a thread other than the test thread.
    EXPECT_NE(ticks.thread, gettid());
    // Each further full period brings exactly one more tick.
    EXPECT_EQ(clock.advance(60s), 1u);
    ASSERT_TRUE(waitFor([&] { return ticks.count == 2; }));
    timer.Cancel();
}

TEST(ThreadPoolTimer, NoTickAfterCancelEvenWhenNobodyHoldsTheTimer)
{
    winapi::testing::ScopedManualTimerClock clock;
    Ticks cancelled;
    std::atomic<int> droppedTicks{0};
    auto timer = counting(cancelled, 1s);
    // Nobody keeps this one: it ticks all the same, and ends itself.
    ThreadPoolTimer::CreatePeriodicTimer(
        [&](const ThreadPoolTimer& self) {
            // The handler cancels its own timer from inside its first tick, so it fires only once.
            self.Cancel();
            ++droppedTicks;
        },
        1s);
    timer.Cancel();
    // Only the unheld timer is still live, so one tick falls due; once it has cancelled itself,
    // five more seconds fire none.
    EXPECT_EQ(clock.advance(1s), 1u);
    ASSERT_TRUE(waitFor([&] { return droppedTicks == 1; }));
    EXPECT_EQ(cancelled.count, 0);
    EXPECT_EQ(clock.advance(5s), 0u);
}

TEST(ThreadPoolTimer, AThrowingHandlerEndsOnlyThatTick)
{
    winapi::testing::ScopedManualTimerClock clock;
    std::atomic<int> calls{0};
    auto timer = ThreadPoolTimer::CreatePeriodicTimer(
        [&](const ThreadPoolTimer&) {
            ++calls;
            throw std::runtime_error("tick fails");
        },
        1s);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    // A second tick still arrives after the first one threw, so the exception did not stop the
    // timer.
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return calls == 2; }));
    timer.Cancel();
}

TEST(ThreadPoolTimer, RunsOnTheRealClock)
{
    Ticks ticks;
    // No manual clock here: a 20 ms period must give two ticks within the ten-second wait.
    auto timer = counting(ticks, 20ms);
    ASSERT_TRUE(waitFor([&] { return ticks.count >= 2; }));
    timer.Cancel();
}

} // namespace
