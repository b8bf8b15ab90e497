#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/app/offline/async_latch.h"
#include "src/app/offline/word_entry.h"
#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/lazy.h"
#include "src/util/sqlite/database.h"

namespace vx7::app {
class TerminationFlag;
}

namespace vx7::app::offline {

// The in-memory word index of one dictionary file, built on first use from one query: word
// completion and fuzzy suggestions without further database work. Only one index is built at
// a time in the whole program.
class DictionaryCache {
public:
    DictionaryCache(const TerminationFlag& app, std::shared_ptr<util::sqlite::Database> database);
    ~DictionaryCache();
    DictionaryCache(const DictionaryCache&) = delete;
    DictionaryCache& operator=(const DictionaryCache&) = delete;

    // True once the index can be read; a call while another one builds it waits for that build.
    // False after a build was cancelled or failed; the build's own failure reaches the call
    // that built.
    lazy<bool> initialize();

    // Every word of the keys that collates as beginning with the prefix, with its weight; with a
    // limit, only that many of the greatest.
    // Runs on the thread pool and completes on the main thread; up to 64 of the greatest from a
    // built index are found at once on the calling thread (the main thread). A key the index
    // does not hold fails the whole search with std::out_of_range.
    static lazy<std::set<WordEntry>> findWordsWithPrefix(const std::shared_ptr<DictionaryCache>& cache,
                                                         std::string prefix, std::vector<std::string> methodKeys,
                                                         std::size_t limit = allCompletions);
    // Up to ten words of the key nearest to the word by edit distance, from a window of
    // lengths around the word's UTF-8 length.
    static lazy<std::vector<std::string>> findWordsWithinLevenshteinDistance(
        const std::shared_ptr<DictionaryCache>& cache, std::string word, std::string methodKey);

private:
    // Runs the work on a pool thread and continues on the main thread with its value or its
    // failure, keeping the cache alive until then.
    template <typename T>
    static lazy<T> onThreadPool(std::shared_ptr<DictionaryCache> cache, std::function<lazy<T>(DictionaryCache&)> work);
    lazy<std::set<WordEntry>> completions(std::string prefix, std::vector<std::string> methodKeys, std::size_t limit);
    lazy<std::vector<std::string>> nearestWords(std::string word, std::string methodKey);

    util::Collator collator;
    std::atomic<bool> initialized{false};
    std::atomic<bool> generating{false};
    // Open once the one build has ended, however it ended.
    AsyncLatch built;
    const TerminationFlag& app;
    std::shared_ptr<util::sqlite::Database> database;
    WordIndex index;
};

} // namespace vx7::app::offline
