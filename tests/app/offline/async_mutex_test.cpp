/*
 * Checks an AsyncMutex that coroutines await with lock() and release with unlock(). Each Holder
 * logs when it asks and when it owns, so the shared log shows the order in which waiters were
 * served. The tests show that a detached coroutine runs at once as far as its lock. A free mutex
 * is taken without suspending. A busy one queues waiters, and unlock resumes the next waiter
 * inside the unlock call itself.
 */
#include "src/app/offline/async_mutex.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/util/lazy.h"

namespace {

using vx7::app::offline::AsyncMutex;

// A coroutine that takes the mutex, records its steps and holds the mutex until released.
struct Holder {
    std::string name;
    // Shared by several holders so that their steps interleave in one list.
    std::vector<std::string>* log;
    // Set only once lock() has completed for this holder.
    bool owns = false;
};

// Never unlocks: the test must call unlock once for each holder that owns.
vx7::lazy<void> takeAndHold(AsyncMutex& mutex, Holder& holder)
{
    holder.log->push_back(holder.name + " asks");
    co_await mutex.lock();
    holder.owns = true;
    holder.log->push_back(holder.name + " owns");
}

TEST(AsyncMutex, FreeMutexIsTakenWithoutSuspending)
{
    AsyncMutex mutex;
    std::vector<std::string> log;
    Holder a{"A", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, a));
    EXPECT_TRUE(a.owns);
    mutex.unlock();
    Holder b{"B", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, b));
    EXPECT_TRUE(b.owns);
    mutex.unlock();
}

TEST(AsyncMutex, WaitersGetTheMutexInArrivalOrderInsideUnlock)
{
    AsyncMutex mutex;
    std::vector<std::string> log;
    Holder a{"A", &log};
    Holder b{"B", &log};
    Holder c{"C", &log};
    // A takes the mutex; B and then C suspend in lock() and queue in that order.
    valmerik::_lazy::detach(takeAndHold(mutex, a));
    valmerik::_lazy::detach(takeAndHold(mutex, b));
    valmerik::_lazy::detach(takeAndHold(mutex, c));
    EXPECT_TRUE(a.owns);
    EXPECT_FALSE(b.owns);
    EXPECT_FALSE(c.owns);

    // B is resumed within this call, so it owns as soon as unlock returns, and the mutex stays
    // taken.
    mutex.unlock();
    EXPECT_TRUE(b.owns);
    EXPECT_FALSE(c.owns);
    // A lock asked for now queues behind C.
    Holder d{"D", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, d));
    EXPECT_FALSE(d.owns);
    mutex.unlock();
    EXPECT_TRUE(c.owns);
    EXPECT_FALSE(d.owns);
    mutex.unlock();
    EXPECT_TRUE(d.owns);
    mutex.unlock();
    // Free again: taken at once.
    Holder e{"E", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, e));
    EXPECT_TRUE(e.owns);
    mutex.unlock();
    EXPECT_EQ(log, (std::vector<std::string>{"A asks", "A owns", "B asks", "C asks", "B owns", "D asks", "C owns",
                                             "D owns", "E asks", "E owns"}));
}

TEST(AsyncMutex, UnlockingAFreeMutexChangesNothing)
{
    AsyncMutex mutex;
    // Unlocking while free must leave nothing behind, or B below would get the mutex while A still
    // holds it.
    mutex.unlock();
    std::vector<std::string> log;
    Holder a{"A", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, a));
    EXPECT_TRUE(a.owns);
    Holder b{"B", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, b));
    EXPECT_FALSE(b.owns);
    mutex.unlock();
    // The first unlock hands over to B; the second frees the mutex.
    mutex.unlock();
}

// Code after unlock in the releasing coroutine runs once the waiter has finished its stretch.
vx7::lazy<void> releaseAndNote(AsyncMutex& mutex, std::vector<std::string>& log)
{
    co_await mutex.lock();
    log.push_back("first owns");
    mutex.unlock();
    log.push_back("first after unlock");
}

vx7::lazy<void> guardedStretch(AsyncMutex& mutex, std::vector<std::string>& log, bool fail)
{
    co_await mutex.lock();
    // adopt_lock takes over the lock already held without locking again, so the destructor unlocks
    // both on return and on a throw.
    std::unique_lock<AsyncMutex> lock(mutex, std::adopt_lock);
    log.push_back("guarded runs");
    if (fail) {
        throw std::runtime_error("stretch failed");
    }
}

TEST(AsyncMutex, TheReleasingCoroutineContinuesAfterTheWaiter)
{
    AsyncMutex mutex;
    std::vector<std::string> log;
    Holder holder{"H", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, holder));
    valmerik::_lazy::detach(releaseAndNote(mutex, log));
    valmerik::_lazy::detach(valmerik::_lazy::withErrorHandler(guardedStretch(mutex, log, false), [](std::exception_ptr) {}));
    mutex.unlock(); // H releases: "first" runs, and inside its unlock the guarded stretch runs
    // The guarded stretch runs inside the first coroutine's unlock, so it comes before that
    // coroutine's last log entry.
    EXPECT_EQ(log, (std::vector<std::string>{"H asks", "H owns", "first owns", "guarded runs", "first after unlock"}));
    // The guarded stretch released through its lock: the mutex is free.
    Holder after{"after", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, after));
    EXPECT_TRUE(after.owns);
    mutex.unlock();
}

TEST(AsyncMutex, AnExceptionInAGuardedStretchReleasesToTheNextWaiter)
{
    AsyncMutex mutex;
    std::vector<std::string> log;
    bool failed = false;
    Holder holder{"H", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, holder));
    valmerik::_lazy::detach(
        valmerik::_lazy::withErrorHandler(guardedStretch(mutex, log, true), [&failed](std::exception_ptr) { failed = true; }));
    Holder next{"N", &log};
    valmerik::_lazy::detach(takeAndHold(mutex, next));
    // This resumes the guarded stretch, which throws; its lock still hands the mutex to N.
    mutex.unlock();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(next.owns);
    mutex.unlock();
}

TEST(AsyncMutex, ManyWaitersAreServedInOrder)
{
    AsyncMutex mutex;
    std::vector<std::string> log;
    std::vector<Holder> holders;
    // Reserved so that push_back never reallocates, because each suspended coroutine holds a
    // reference to its element.
    holders.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        holders.push_back({std::to_string(i), &log});
    }
    for (auto& holder : holders) {
        valmerik::_lazy::detach(takeAndHold(mutex, holder));
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        EXPECT_TRUE(holders[i].owns);
        if (i + 1 < holders.size()) {
            EXPECT_FALSE(holders[i + 1].owns);
        }
        // Each unlock passes the mutex to the next holder in arrival order across all 1000
        // hand-overs.
        mutex.unlock();
    }
}

} // namespace
