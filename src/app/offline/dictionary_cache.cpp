#include "src/app/offline/dictionary_cache.h"

#include <exception>
#include <optional>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/async_mutex.h"
#include "src/platform/platform.h"
#include "src/util/scoped_timer.h"
#include "src/util/shared_work.h"
#include "src/util/thread_pool.h"
#include "src/util/unicode.h"

namespace vx7::app::offline {

DictionaryCache::DictionaryCache(const TerminationFlag& app, std::shared_ptr<util::sqlite::Database> database)
    : collator("da"), app(app), database(std::move(database))
{
}

DictionaryCache::~DictionaryCache() = default;

lazy<bool> DictionaryCache::initialize()
{
    if (initialized.load(std::memory_order_acquire)) {
        co_return true;
    }
    if (generating.exchange(true)) {
        // Another call builds the index: this one waits for it and answers from the whole index,
        // never from the other dictionaries alone.
        co_await built.wait();
        co_return initialized.load(std::memory_order_acquire);
    }
    co_await dictionaryCacheMutex.lock();
    std::unique_lock<AsyncMutex> lock(dictionaryCacheMutex, std::adopt_lock);
    std::exception_ptr failure;
    if (app.isTerminating()) {
        SPDLOG_INFO("Cancelling initialization of dictionary cache as we are terminating");
    } else {
        try {
            util::ScopedTimer timer("Dictionary Cache: Generate lookup:");
            index = loadWordIndex(*database, collator);
            initialized.store(true, std::memory_order_release);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Those that came meanwhile go on before the next build takes the lock.
    built.open();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return initialized.load(std::memory_order_acquire);
}

lazy<std::set<WordEntry>> DictionaryCache::completions(std::string prefix, std::vector<std::string> methodKeys,
                                                       std::size_t limit)
{
    if (!co_await initialize()) {
        SPDLOG_INFO("Skipped word completion while dictionary cache is being generated");
        co_return std::set<WordEntry>{};
    }
    co_return index.findWordsWithPrefix(util::toUtf16(prefix), methodKeys, collator, limit);
}

lazy<std::vector<std::string>> DictionaryCache::nearestWords(std::string word, std::string methodKey)
{
    if (!co_await initialize()) {
        SPDLOG_INFO("Skipped fuzzy search while dictionary cache is being generated");
        co_return std::vector<std::string>{};
    }
    auto nearest = index.findNearestWords(word, methodKey, collator, util::processorHelpers());
    SPDLOG_INFO("Fuzzy result count: {}", nearest.candidateCount);
    co_return std::move(nearest.words);
}

template <typename T>
lazy<T> DictionaryCache::onThreadPool(std::shared_ptr<DictionaryCache> cache,
                                      std::function<lazy<T>(DictionaryCache&)> work)
{
    co_await util::resumeOnThreadPool();
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await work(*cache));
    } catch (...) {
        failure = std::current_exception();
    }
    // Back on the main thread with the value or the failure alike; the cache is let go there.
    co_await util::resumeOnMainThread();
    cache.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

lazy<std::set<WordEntry>> DictionaryCache::findWordsWithPrefix(const std::shared_ptr<DictionaryCache>& cache,
                                                               std::string prefix,
                                                               std::vector<std::string> methodKeys,
                                                               std::size_t limit)
{
    // The greatest few of a built index take microseconds: two thread changes would cost a key
    // far more on a busy machine than the search itself.
    constexpr std::size_t answeredAtOnce = 64;
    if (limit <= answeredAtOnce && cache->initialized.load(std::memory_order_acquire)) {
        const auto held = cache;
        co_return co_await held->completions(std::move(prefix), std::move(methodKeys), limit);
    }
    // Named, not a temporary inside the co_await: the compiler mishandles those.
    std::function<lazy<std::set<WordEntry>>(DictionaryCache&)> work =
        [prefix = std::move(prefix), methodKeys = std::move(methodKeys), limit](DictionaryCache& self) mutable {
            return self.completions(std::move(prefix), std::move(methodKeys), limit);
        };
    co_return co_await onThreadPool(cache, std::move(work));
}

lazy<std::vector<std::string>> DictionaryCache::findWordsWithinLevenshteinDistance(
    const std::shared_ptr<DictionaryCache>& cache, std::string word, std::string methodKey)
{
    // Times the whole search, thread changes included; logs on the main thread.
    util::ScopedTimer timer("fuzzy:");
    std::function<lazy<std::vector<std::string>>(DictionaryCache&)> work =
        [word = std::move(word), methodKey = std::move(methodKey)](DictionaryCache& self) mutable {
            return self.nearestWords(std::move(word), std::move(methodKey));
        };
    co_return co_await onThreadPool(cache, std::move(work));
}

} // namespace vx7::app::offline
