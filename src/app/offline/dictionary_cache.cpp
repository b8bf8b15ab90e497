#include "src/app/offline/dictionary_cache.h"

#include <exception>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "src/app/offline/async_mutex.h"
#include "src/app/offline/dictionary_statements.h"
#include "src/platform/platform.h"
#include "src/util/scoped_timer.h"
#include "src/util/thread_pool.h"
#include "src/util/unicode.h"

namespace vx7::app::offline {

DictionaryCache::DictionaryCache(const App& app, std::shared_ptr<util::sqlite::Database> database)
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
        co_return false;
    }
    co_await dictionaryCacheMutex.lock();
    std::unique_lock<AsyncMutex> lock(dictionaryCacheMutex, std::adopt_lock);
    if (app.isTerminating()) {
        SPDLOG_INFO("Cancelling initialization of dictionary cache as we are terminating");
        co_return false;
    }
    {
        util::ScopedTimer timer("Dictionary Cache: Generate lookup:");
        const util::sqlite::Rows rows = database->execute(statements::words);
        index = WordIndex::build(readWordRows(rows), collator);
        initialized.store(true, std::memory_order_release);
    }
    co_return true;
}

lazy<std::set<WordEntry>> DictionaryCache::findWordsWithPrefix(const std::shared_ptr<DictionaryCache>& cacheRef,
                                                               std::string prefix,
                                                               std::vector<std::string> methodKeys,
                                                               std::size_t limit)
{
    std::shared_ptr<DictionaryCache> cache = cacheRef;
    co_await util::resumeOnThreadPool();
    std::set<WordEntry> result;
    std::exception_ptr failure;
    try {
        if (!co_await cache->initialize()) {
            SPDLOG_INFO("Skipped word completion while dictionary cache is being generated");
        } else {
            const std::u16string prefix16 = util::toUtf16(prefix);
            for (const auto& key : methodKeys) {
                cache->index.findWordsWithPrefix(prefix16, key, cache->collator, result, limit);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await util::resumeOnMainThread();
    cache.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

lazy<std::vector<std::string>> DictionaryCache::findWordsWithinLevenshteinDistance(
    const std::shared_ptr<DictionaryCache>& cacheRef, std::string word, std::string methodKey)
{
    util::ScopedTimer timer("fuzzy:");
    std::shared_ptr<DictionaryCache> cache = cacheRef;
    co_await util::resumeOnThreadPool();
    std::vector<std::string> result;
    std::exception_ptr failure;
    try {
        if (!co_await cache->initialize()) {
            SPDLOG_INFO("Skipped fuzzy search while dictionary cache is being generated");
        } else {
            auto nearest = cache->index.findNearestWords(word, methodKey);
            SPDLOG_INFO("Fuzzy result count: {}", nearest.candidateCount);
            result = std::move(nearest.words);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await util::resumeOnMainThread();
    cache.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

} // namespace vx7::app::offline
