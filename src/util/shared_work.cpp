#include "src/util/shared_work.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/util/thread_pool.h"

namespace vx7::util {

namespace {

// What the calling thread and its helpers share. The helpers' tasks own it with the caller, as
// a task may start after the caller has returned.
class SharedParts {
public:
    explicit SharedParts(std::size_t count) : count(count), callerProcessor(sched_getcpu()) {}

    // A helper that runs on the caller's processor has taken it from the caller (the others are
    // busy): it leaves the work to the caller rather than take turns with it. Processors that
    // cannot be told count as others.
    bool onAnotherProcessor() const
    {
        const int own = sched_getcpu();
        return callerProcessor < 0 || own < 0 || own != callerProcessor;
    }

    std::optional<std::size_t> next()
    {
        const std::size_t part = taken.fetch_add(1, std::memory_order_relaxed);
        return part < count ? std::optional(part) : std::nullopt;
    }

    // A helper takes part only while the caller has not closed the work.
    bool join()
    {
        uint32_t current = members.load();
        do {
            if ((current & closed) != 0) {
                return false;
            }
        } while (!members.compare_exchange_weak(current, current + 1));
        anyJoined.store(true, std::memory_order_relaxed);
        return true;
    }

    // After close: whether a helper took part.
    bool helped() const { return anyJoined.load(std::memory_order_relaxed); }

    void leave()
    {
        members.fetch_sub(1);
        members.notify_all();
    }

    // Lets no more helpers join and waits for those that have.
    void close()
    {
        uint32_t current = members.fetch_or(closed) | closed;
        while (current != closed) {
            members.wait(current);
            current = members.load();
        }
    }

    // Takes part in the work; its failure is kept for the caller.
    void work(const std::function<void(const NextPart& next)>& takeParts)
    {
        try {
            takeParts([this] { return next(); });
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }

    void rethrowFailure()
    {
        std::lock_guard lock(mutex);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    static constexpr uint32_t closed = uint32_t{1} << 31;
    const std::size_t count;
    const int callerProcessor;
    std::atomic<std::size_t> taken{0};
    // The helpers at work, and the closed bit.
    std::atomic<uint32_t> members{0};
    std::atomic<bool> anyJoined{false};
    std::mutex mutex;
    std::exception_ptr failure;
};

// A worker kept on one processor, for as long as the process lives: its first task moves its
// thread there.
struct PinnedHelper {
    explicit PinnedHelper(int processor) : processor(processor)
    {
        pool.post(Task([processor] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            // Refused (the processor was taken away meanwhile), the helper runs where the system
            // puts it; on the caller's processor it leaves the work to the caller.
            (void)sched_setaffinity(0, sizeof one, &one);
        }));
    }

    const int processor;
    ThreadPool pool{1};
};

// A helper on each processor the process may run on. A caller's work goes to the helpers of the
// other processors, in turn: waking one never takes the caller's own processor from it, and no
// other task keeps them busy, as it would a pool's workers.
class ProcessorHelperSet {
public:
    ProcessorHelperSet()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            return;
        }
        for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
            if (CPU_ISSET(processor, &allowed)) {
                try {
                    helpers.push_back(std::make_unique<PinnedHelper>(processor));
                } catch (const std::system_error&) {
                    // No more threads to be had: the work is shared among those made.
                    break;
                }
            }
        }
    }

    std::size_t size() const { return helpers.size(); }

    void post(std::function<void()> function)
    {
        const int own = sched_getcpu();
        for (std::size_t tried = 0; tried < helpers.size(); ++tried) {
            PinnedHelper& helper = *helpers[turn.fetch_add(1, std::memory_order_relaxed) % helpers.size()];
            if (helper.processor != own) {
                helper.pool.post(Task(std::move(function)));
                return;
            }
        }
    }

    JoinOutlook outlook;

private:
    std::vector<std::unique_ptr<PinnedHelper>> helpers;
    std::atomic<std::size_t> turn{0};
};

} // namespace

bool JoinOutlook::worthAsking()
{
    uint32_t left = alone.load(std::memory_order_relaxed);
    while (left > 0) {
        if (alone.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return false;
        }
    }
    return true;
}

bool JoinOutlook::keptUp(std::chrono::nanoseconds ownWork, std::chrono::nanoseconds waited)
{
    // A wait of this much is how the last parts end on a machine where nothing else runs: a
    // tighter verdict after a short search sent the next searches, however long, to work alone.
    constexpr std::chrono::nanoseconds partsEndApart = std::chrono::microseconds(200);
    return waited <= std::max(ownWork / 8, partsEndApart);
}

void JoinOutlook::asked(bool ofUse)
{
    // After n calls in vain, the next 2^n - 1 work alone, up to 31. A helper of use only halves
    // n: one that is of use now and then, on a processor it shares with another program, should
    // not bring back a wasted wake-up at every call.
    constexpr uint32_t mostInVain = 5;
    if (ofUse) {
        inVain.store(inVain.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
        alone.store(0, std::memory_order_relaxed);
        return;
    }
    const uint32_t inARow = std::min(inVain.load(std::memory_order_relaxed) + 1, mostInVain);
    inVain.store(inARow, std::memory_order_relaxed);
    alone.store((uint32_t{1} << inARow) - 1, std::memory_order_relaxed);
}

std::size_t availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

Helpers processorHelpers()
{
    // Kept to the end of the process: a helper may still be waiting for work when static objects
    // are destroyed.
    static ProcessorHelperSet* const set = availableProcessors() > 1 ? new ProcessorHelperSet() : nullptr;
    if (!set || set->size() < 2) {
        return {};
    }
    Helpers helpers;
    helpers.count = set->size() - 1;
    helpers.outlook = &set->outlook;
    helpers.post = [](std::function<void()> function) { set->post(std::move(function)); };
    return helpers;
}

void shareParts(std::size_t count, const Helpers& helpers, const std::function<void(const NextPart& next)>& work)
{
    const auto shared = std::make_shared<SharedParts>(count);
    const std::size_t helperCount = count == 0 ? 0 : std::min(helpers.count, count - 1);
    for (std::size_t helper = 0; helper < helperCount; ++helper) {
        // work is used only by a helper that joins before the caller closes, and the caller
        // waits for those.
        try {
            helpers.post([shared, &work] {
                if (shared->onAnotherProcessor() && shared->join()) {
                    shared->work(work);
                    shared->leave();
                }
            });
        } catch (const std::exception&) {
            // No helper to be had (the pool is gone): the caller does the rest.
            break;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    shared->work(work);
    const auto worked = std::chrono::steady_clock::now();
    shared->close();
    if (helperCount > 0 && helpers.outlook) {
        // A helper that lost its processor to another program while it held a part kept the
        // caller waiting: it was of no more use than one that never came.
        const auto waited = std::chrono::steady_clock::now() - worked;
        helpers.outlook->asked(shared->helped() && JoinOutlook::keptUp(worked - started, waited));
    }
    shared->rethrowFailure();
}

} // namespace vx7::util
