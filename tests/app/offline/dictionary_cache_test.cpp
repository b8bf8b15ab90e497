/*
 * Tests DictionaryCache, an index of words per method key that is built once from a SQLite file
 * and then searched by prefix and by edit distance. cacheOf writes a new words file for each call
 * and wraps it in a cache owned by the fixture's TerminationFlag or by a given one. initialize
 * builds the index under the process-wide dictionaryCacheMutex, and a static search builds it too
 * if no build has run yet. The static search functions take the cache by shared pointer and resume
 * their caller on the main thread. BuildLockHolder holds that mutex so a test can queue builds and
 * searches, and LogCapture counts the build, cancel and fuzzy log lines that show how many builds
 * ran.
 */
#include "src/app/offline/dictionary_cache.h"

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/async_mutex.h"
#include "tests/app/offline/offline_fixture.h"
#include "src/util/thread_pool.h"
#include "tests/support/log_capture.h"

namespace {

using vx7::app::TerminationFlag;
using vx7::app::offline::DictionaryCache;
using vx7::app::offline::WordEntry;
using vx7::tools::WordDescription;
using Words = std::set<WordEntry>;

const std::string buildLine = "info: Dictionary Cache: Generate lookup: ";
const std::string cancelLine = "info: Cancelling initialization of dictionary cache as we are terminating";

bool startsWith(const std::string& text, const std::string& prefix)
{
    // rfind with position 0 only tries a match at the start, so this is a prefix test that never
    // scans the rest of text.
    return text.rfind(prefix, 0) == 0;
}

std::size_t countStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += startsWith(line, prefix) ? 1 : 0;
    }
    return count;
}

// Takes the process-wide build lock until released, so a test can hold builds in line.
class BuildLockHolder {
public:
    BuildLockHolder()
    {
        // The coroutine runs on this thread until it suspends; when the mutex is free it takes the
        // lock before the constructor returns, and nothing here unlocks it.
        valmerik::_lazy::detach([]() -> vx7::lazy<void> { co_await vx7::app::offline::dictionaryCacheMutex.lock(); }());
    }
    ~BuildLockHolder() { release(); }
    void release()
    {
        // held makes unlock run at most once, whether release is called first or only the
        // destructor runs.
        if (held) {
            held = false;
            vx7::app::offline::dictionaryCacheMutex.unlock();
        }
    }

private:
    bool held = true;
};

class DictionaryCacheTest : public vx7::testing::OfflineTest {
protected:
    std::shared_ptr<DictionaryCache> cacheOf(std::vector<WordDescription> words, std::vector<std::string> tamper = {},
                                             const TerminationFlag* owner = nullptr)
    {
        vx7::tools::DictionaryDescription description;
        description.id = "words";
        description.words = std::move(words);
        description.tamper = std::move(tamper);
        // ++files gives each cache its own file, words1.dat, words2.dat and so on, so caches in
        // one test never share a database.
        const auto path = write(description, "words" + std::to_string(++files) + ".dat");
        // Without an owner the fixture's app flag is used; a flag already set to terminating makes
        // that cache's build cancel.
        return std::make_shared<DictionaryCache>(owner ? *owner : app,
                                                 std::make_shared<vx7::util::sqlite::Database>(path));
    }

    // Starts initialize on the calling thread and records its result, or "failed".
    static void startInitialize(const std::shared_ptr<DictionaryCache>& cache, std::string& outcome)
    {
        // The cache is taken by value into the coroutine frame, so it stays alive until the call
        // ends; outcome stays empty while the call is suspended, which the tests read as still
        // waiting.
        valmerik::_lazy::detach([](std::shared_ptr<DictionaryCache> cache, std::string& outcome) -> vx7::lazy<void> {
            try {
                // "false" comes from a build that was cancelled or from a cache whose earlier
                // build failed; a build that throws gives "failed".
                outcome = co_await cache->initialize() ? "true" : "false";
            } catch (const std::exception&) {
                outcome = "failed";
            }
        }(cache, outcome));
    }

    Words prefix(const std::shared_ptr<DictionaryCache>& cache, std::string text, std::vector<std::string> keys = {"k"})
    {
        return run(DictionaryCache::findWordsWithPrefix(cache, std::move(text), std::move(keys)));
    }
    std::vector<std::string> nearest(const std::shared_ptr<DictionaryCache>& cache, std::string word,
                                     std::string key = "k")
    {
        return run(DictionaryCache::findWordsWithinLevenshteinDistance(cache, std::move(word), std::move(key)));
    }

    int files = 0;
};

TEST_F(DictionaryCacheTest, BuildsOnceAndThenAnswersAtOnce)
{
    const auto cache = cacheOf({{"hus", 1, "k"}});
    vx7::testing::LogCapture log;
    std::string first;
    startInitialize(cache, first);
    EXPECT_EQ(first, "true");
    std::string second;
    startInitialize(cache, second);
    EXPECT_EQ(second, "true");
    // The second initialize finds the index built, so only one build line is logged.
    EXPECT_EQ(countStartingWith(log.lines(), buildLine), 1u);
}

// A call while another one builds waits for that build and gets its outcome: never an answer
// without the index while it is on its way.
TEST_F(DictionaryCacheTest, CallsWhileBuildingWaitForItAndBuildsWaitInLine)
{
    TerminationFlag terminating;
    // Set before the second cache is made, so that cache's build is cancelled when its turn comes.
    terminating.setTerminating();
    const auto first = cacheOf({{"hus", 1, "k"}});
    const auto second = cacheOf({{"hest", 1, "k"}}, {}, &terminating);
    vx7::testing::LogCapture log;
    // With the build lock held, both initialize calls and the two calls made while they wait stay
    // suspended.
    BuildLockHolder lock;
    std::string firstOutcome;
    std::string secondOutcome;
    std::string meanwhile;
    std::string secondMeanwhile;
    startInitialize(first, firstOutcome);
    startInitialize(second, secondOutcome);
    startInitialize(first, meanwhile);
    startInitialize(second, secondMeanwhile);
    EXPECT_TRUE(meanwhile.empty());
    EXPECT_TRUE(firstOutcome.empty());
    EXPECT_TRUE(secondOutcome.empty());
    lock.release();
    // Releasing the lock lets the queued builds run in line. The first builds, and both of its
    // callers get true. The second sees the terminating flag, and both of its callers get false.
    EXPECT_EQ(firstOutcome, "true");
    EXPECT_EQ(meanwhile, "true");
    EXPECT_EQ(secondOutcome, "false");
    EXPECT_EQ(secondMeanwhile, "false");
    // The second build started only after the first had logged its time.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(startsWith(lines[0], buildLine));
    EXPECT_EQ(lines[1], cancelLine);
    // Cancelled for good, without another log line.
    std::string later;
    startInitialize(second, later);
    EXPECT_EQ(later, "false");
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(DictionaryCacheTest, ABuildThatFailsLeavesTheCacheUnavailable)
{
    const std::vector<std::string> damages = {"UPDATE word SET weight = NULL WHERE word = 'hus'",
                                              "UPDATE word SET weight = 'heavy' WHERE word = 'hus'",
                                              "UPDATE word SET method_key = NULL WHERE word = 'hus'",
                                              "UPDATE word SET word = x'41' WHERE word = 'hus'", "DROP TABLE word"};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage);
        // Each damage hits a column the build reads or removes the table, so the first initialize
        // throws and the cache then stays unavailable.
        const auto cache = cacheOf({{"hus", 1, "k"}, {"hest", 2, "k"}}, {damage});
        std::string outcome;
        startInitialize(cache, outcome);
        EXPECT_EQ(outcome, "failed");
        std::string later;
        startInitialize(cache, later);
        EXPECT_EQ(later, "false");
    }
    // A REAL weight fails the build from inside the first search; the second search answers empty
    // instead of throwing.
    const auto cache = cacheOf({{"hus", 1, "k"}}, {"UPDATE word SET weight = 2.5"});
    EXPECT_THROW(prefix(cache, "h"), std::bad_variant_access);
    EXPECT_TRUE(prefix(cache, "h").empty());
    // The build lock was released on the way out.
    const auto healthy = cacheOf({{"hus", 1, "k"}});
    EXPECT_EQ(prefix(healthy, "h"), (Words{{"hus", 1}}));
}

TEST_F(DictionaryCacheTest, RowsAreTakenAsTheyCome)
{
    // The rows go in as given. Equal word and weight pairs collapse in the set. 4294967297, which
    // is 2^32 + 1, arrives as weight 1. The two empty-word rows with NULL columns neither fail the
    // build nor appear under the empty prefix.
    const auto cache = cacheOf({{"hus", 5, "k"}, {"hus", 7, "k"}, {"hus", 5, "k"}, {"hut", 4294967297, "k"},
                                {"neg", -3, "k"}, {"ord", 1, "other"}},
                               {"INSERT INTO word VALUES ('', NULL, NULL)", "INSERT INTO word (word) VALUES ('')"});
    EXPECT_EQ(prefix(cache, "h"), (Words{{"hut", 1}, {"hus", 5}, {"hus", 7}}));
    EXPECT_EQ(prefix(cache, ""), (Words{{"neg", -3}, {"hut", 1}, {"hus", 5}, {"hus", 7}}));
    // ord is stored under key other and is found only through that key.
    EXPECT_EQ(prefix(cache, "o", {"other"}), (Words{{"ord", 1}}));
}

TEST_F(DictionaryCacheTest, CompletionFollowsTheCollation)
{
    const auto cache = cacheOf({{"hus", 1, "k"},
                                {"huse", 2, "k"},
                                {"husker", 3, "k"},
                                {"hut", 4, "k"},
                                {"Husum", 5, "k"},
                                {"hyl", 6, "k"},
                                {"hår", 7, "k"},
                                {"\u00E5", 8, "k"},
                                {"\u00E5ben", 9, "k"},
                                {"aal", 10, "k"},
                                {"abe", 11, "k"}});
    // Matching ignores case: hus finds Husum, and HU finds every word beginning with hu, hut
    // included.
    EXPECT_EQ(prefix(cache, "hus"), (Words{{"hus", 1}, {"huse", 2}, {"husker", 3}, {"Husum", 5}}));
    EXPECT_EQ(prefix(cache, "HU"), (Words{{"hus", 1}, {"huse", 2}, {"husker", 3}, {"hut", 4}, {"Husum", 5}}));
    // ha does not begin hår: å counts as its own letter, not as an a with a mark.
    EXPECT_EQ(prefix(cache, "ha"), Words{});
    EXPECT_EQ(prefix(cache, "h\u00E5"), (Words{{"hår", 7}}));
    // Only abe begins with a, because aal counts as beginning with å, as the next check shows.
    EXPECT_EQ(prefix(cache, "a"), (Words{{"abe", 11}}));
    // "aa" is "å": both begin the same words.
    EXPECT_EQ(prefix(cache, "aa"), (Words{{"\u00E5", 8}, {"\u00E5ben", 9}, {"aal", 10}}));
    EXPECT_EQ(prefix(cache, "\u00E5b"), (Words{{"\u00E5ben", 9}}));
    EXPECT_EQ(prefix(cache, "xyz"), Words{});
    // A key given twice is searched twice; a key the index lacks fails the whole search.
    EXPECT_EQ(prefix(cache, "hy", {"k", "k"}), (Words{{"hyl", 6}}));
    EXPECT_THROW(prefix(cache, "hus", {"k", "missing"}), std::out_of_range);
}

// A key's few greatest completions never wait for a pool thread once the index is built: they are
// answered at once, on the calling thread, even while every pool thread is taken.
TEST_F(DictionaryCacheTest, TheGreatestCompletionsOfABuiltIndexAreAnsweredAtOnceWhileThePoolIsBusy)
{
    const auto cache = cacheOf({{"hus", 3, "k"}, {"hest", 2, "k"}, {"hav", 1, "k"}, {"kat", 4, "k"}});
    // This first search builds the index, so the one below finds it ready; h gives hus, hest and
    // hav.
    EXPECT_EQ(prefix(cache, "h").size(), 3u);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Each pool worker gets a task that blocks on released, so no work posted to the pool can run
    // until the promise is set.
    for (std::size_t worker = 0; worker < vx7::util::staticThreadPoolWorkers(); ++worker) {
        vx7::util::postToStaticThreadPool([released] { released.wait(); });
    }
    std::optional<Words> greatest;
    valmerik::_lazy::detach([](std::shared_ptr<DictionaryCache> cache, std::optional<Words>& out) -> vx7::lazy<void> {
        std::string text = "h";
        std::vector<std::string> keys = {"k"};
        // The last argument, 2, asks for the two heaviest completions, which the built index
        // answers without the pool.
        out = co_await DictionaryCache::findWordsWithPrefix(cache, std::move(text), std::move(keys), 2);
    }(cache, greatest));
    // Read before release: had the answer needed a pool thread, greatest would still be empty
    // here.
    const bool atOnce = greatest.has_value();
    release.set_value();
    ASSERT_TRUE(platform->pumpUntil([&] { return greatest.has_value(); }));
    EXPECT_TRUE(atOnce);
    // hus (3) and hest (2) are the two heaviest h words; hav (1) falls outside the limit.
    EXPECT_EQ(*greatest, (Words{{"hus", 3}, {"hest", 2}}));
}

TEST_F(DictionaryCacheTest, FuzzySearchWindowAndRanking)
{
    std::vector<WordDescription> words = {{"x", 1, "k"},    {"he", 1, "k"},      {"hes", 2, "k"},
                                          {"hest", 3, "k"}, {"heste", 4, "k"},   {"hestes", 5, "k"},
                                          {"hestene", 9, "k"}, {"blå", 1, "k"}, {"bl", 1, "k"},
                                          {"blåt", 2, "k"}, {"bla", 3, "k"}};
    const auto cache = cacheOf(words);
    vx7::testing::LogCapture log;
    // x finds nothing, and the count logged for it is 0.
    EXPECT_TRUE(nearest(cache, "x").empty());
    EXPECT_TRUE(log.contains("info: Fuzzy result count: 0"));
    // hest: lengths 3 to 6 (he, with 2, and hestene, with 7, stay out).
    EXPECT_EQ(nearest(cache, "hest"), (std::vector<std::string>{"hest", "heste", "hes", "hestes", "blåt", "bla", "blå"}));
    // blå is 4 bytes long: lengths 3 to 6 units.
    EXPECT_EQ(nearest(cache, "bl\u00E5"), (std::vector<std::string>{"blå", "bla", "blåt", "hes", "hest", "heste", "hestes"}));
    EXPECT_TRUE(log.contains("info: Fuzzy result count: 7"));
    // Each of the three searches logs one fuzzy line.
    EXPECT_EQ(countStartingWith(log.lines(), "info: fuzzy: "), 3u);
}

TEST_F(DictionaryCacheTest, FuzzySearchReturnsTenWordsWithoutImmediateRepeats)
{
    std::vector<WordDescription> words;
    for (char c = 'a'; c <= 'p'; ++c) {
        // Words kata to katp get weights 0 to 15, each one edit from kats.
        words.push_back({std::string("kat") + c, c - 'a', "k"});
    }
    words.push_back({"kats", 50, "k"}); // the same word twice, adjacent when ranked
    words.push_back({"kats", 50, "k"});
    words.push_back({"kat", 1, "k"});
    const auto cache = cacheOf(words);
    const auto result = nearest(cache, "kats");
    // The two equal kats rows collapse to one, so after kats the list runs from katp (15) down to
    // kath (7) and stops at ten; kat (1) is cut off.
    ASSERT_EQ(result.size(), 10u);
    EXPECT_EQ(result[0], "kats");
    EXPECT_EQ(result[1], "katp"); // distance 1, heaviest first
    EXPECT_EQ(result[2], "kato");
    EXPECT_EQ(result[9], "kath");
}

TEST_F(DictionaryCacheTest, EmptyIndexFailsForAnyKey)
{
    const auto cache = cacheOf({});
    // With no words the index holds no key at all, so both searches throw for any key.
    EXPECT_THROW(prefix(cache, "a"), std::out_of_range);
    EXPECT_THROW(nearest(cache, "abc"), std::out_of_range);
}

// The first completion right after a dictionary came (its index on its way) lists every word,
// as the ones after it do.
TEST_F(DictionaryCacheTest, SearchesWhileTheIndexIsBuiltAnswerFromTheWholeIndex)
{
    const auto cache = cacheOf({{"hus", 1, "k"}, {"huse", 2, "k"}, {"hul", 3, "k"}});
    vx7::testing::LogCapture log;
    // Holding the lock keeps the build waiting while the two searches below start and suspend.
    BuildLockHolder lock;
    std::string outcome;
    startInitialize(cache, outcome);
    auto completion = valmerik::_lazy::startEagerly(
        DictionaryCache::findWordsWithPrefix(cache, "hu", std::vector<std::string>{"k"}));
    auto fuzzy = valmerik::_lazy::startEagerly(DictionaryCache::findWordsWithinLevenshteinDistance(cache, "hux", "k"));
    lock.release();
    EXPECT_EQ(run(std::move(completion)), (Words{{"hus", 1}, {"huse", 2}, {"hul", 3}}));
    // hul (3) and hus (1) are one edit from hux and come heaviest first; huse is two edits away.
    EXPECT_EQ(run(std::move(fuzzy)), (std::vector<std::string>{"hul", "hus", "huse"}));
    EXPECT_EQ(outcome, "true");
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(startsWith(line, "info: Skipped ")) << line;
    }
}

TEST_F(DictionaryCacheTest, WordsTooLongForThePoolAreLeftOut)
{
    // A 70000-byte word is dropped at build time, so neither aaa nor the empty prefix finds it,
    // while the short words stay.
    const auto cache = cacheOf({{std::string(70000, 'a'), 1, "k"}, {"aal", 2, "k"}, {"abe", 3, "k"}});
    EXPECT_EQ(prefix(cache, "aaa"), Words{});
    EXPECT_EQ(prefix(cache, ""), (Words{{"aal", 2}, {"abe", 3}}));
}

// The search takes its own copy of the holder's cache; the holder lets go meanwhile.
vx7::lazy<bool> searchWithoutOtherHolders(std::shared_ptr<DictionaryCache>& holder, std::thread::id mainThread)
{
    // weak watches the cache without keeping it alive, so its expiry after the search shows no
    // holder is left.
    const std::weak_ptr<DictionaryCache> weak = holder;
    std::vector<std::string> keys = {"k"};
    std::string prefix = "h";
    const auto words = co_await DictionaryCache::findWordsWithPrefix(holder, std::move(prefix), std::move(keys));
    // True only if the search found hus, resumed on the main thread and had let go of its own copy
    // by then.
    co_return words.size() == 1 && std::this_thread::get_id() == mainThread && weak.expired();
}

TEST_F(DictionaryCacheTest, SearchesKeepTheCacheAliveAndEndOnTheMainThread)
{
    auto cache = cacheOf({{"hus", 1, "k"}});
    const std::weak_ptr<DictionaryCache> weak = cache;
    // Started at once: it takes its copy of the cache before the test lets go of it.
    auto pending = valmerik::_lazy::startEagerly(searchWithoutOtherHolders(cache, std::this_thread::get_id()));
    // The test drops its pointer while the search is suspended; the search's own copy keeps the
    // cache alive.
    cache.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(run(std::move(pending)));
}

} // namespace
