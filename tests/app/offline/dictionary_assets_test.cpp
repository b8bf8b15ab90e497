/*
 * Tests a dictionary database's asset list, asset lookup by name and word suggestions, each test
 * editing the sample description's assets, methods, words or tamper statements before the
 * fixture's open writes and opens it. run drives a lazy call to its result.
 * valmerik::_lazy::detach starts one on the calling thread, so a flag set inside it shows whether
 * the call finished without suspending. Method ids are turned into method keys before words are
 * read. An unknown id either throws std::out_of_range or, once a search has entered it, resolves
 * to the method whose key is empty.
 */
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/offline/offline_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using vx7::app::offline::WordEntry;
using vx7::testing::sampleDictionary;

class DictionaryAssets : public vx7::testing::OfflineTest {};

TEST_F(DictionaryAssets, ListIsReadOnceAndKept)
{
    const auto database = open(sampleDictionary());
    const std::vector<std::string> names = {"/assets/demo-da/style.css", "/assets/demo-da/it's.png"};
    // The first call reads the list from the file: the sample's two asset names, in the order the
    // vector gives.
    EXPECT_EQ(run(database->loadAssets()), names);
    // A kept list comes back at once, without a statement on the pool.
    bool done = false;
    std::vector<std::string> again;
    // detach runs the coroutine on this thread up to its first suspension, so done is true right
    // after only if loadAssets answered without waiting.
    valmerik::_lazy::detach([](auto database, bool& done, auto& again) -> vx7::lazy<void> {
        again = co_await database->loadAssets();
        done = true;
    }(database, done, again));
    EXPECT_TRUE(done);
    EXPECT_EQ(again, names);

    auto description = sampleDictionary();
    description.assets.clear();
    // A second file name keeps the asset-less database apart from the first file.
    const auto bare = open(description, "2.dat");
    // With no asset rows the list is empty rather than an error.
    EXPECT_TRUE(run(bare->loadAssets()).empty());
}

TEST_F(DictionaryAssets, AssetsByName)
{
    auto description = sampleDictionary();
    // Two rows share a name; the lookup expects the bytes of the row inserted first, {1}.
    description.assets.push_back({"/assets/dup", {1}});
    description.assets.push_back({"/assets/dup", {2}});
    description.assets.push_back({"/assets/empty", {}});
    const auto database = open(description);
    EXPECT_EQ(run(database->fetchAsset("/assets/demo-da/style.css")), (std::vector<uint8_t>{'b', '{', '}'}));
    EXPECT_EQ(run(database->fetchAsset("/assets/demo-da/it's.png")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(run(database->fetchAsset("/assets/dup")), std::vector<uint8_t>{1});
    // An asset stored with no bytes and a name with no row both come back empty, so a caller
    // cannot tell them apart.
    EXPECT_TRUE(run(database->fetchAsset("/assets/empty")).empty());
    EXPECT_TRUE(run(database->fetchAsset("/assets/missing.png")).empty());
    // A name made of quotes and SQL text is looked up as it stands and matches no row.
    EXPECT_TRUE(run(database->fetchAsset("x' OR '1'='1")).empty());
}

TEST_F(DictionaryAssets, DamagedAssetTablesFail)
{
    auto description = sampleDictionary();
    // The first statement empties the stylesheet's data, so fetching it fails on the value's type.
    // The second adds a row whose name is NULL, and reading the whole list fails the same way.
    description.tamper = {"UPDATE asset SET data = NULL WHERE name LIKE '%.css'", "INSERT INTO asset VALUES (NULL, x'00')"};
    const auto database = open(description);
    EXPECT_THROW(run(database->fetchAsset("/assets/demo-da/style.css")), std::bad_variant_access);
    EXPECT_THROW(run(database->loadAssets()), std::bad_variant_access);

    auto missing = sampleDictionary();
    missing.tamper = {"DROP TABLE asset"};
    const auto withoutAssets = open(missing, "2.dat");
    EXPECT_THROW(run(withoutAssets->loadAssets()), vx7::util::sqlite::Exception);
    // A failure stores nothing: the next call runs the statement again.
    EXPECT_THROW(run(withoutAssets->loadAssets()), vx7::util::sqlite::Exception);
}

TEST_F(DictionaryAssets, SuggestionsTranslateMethodIds)
{
    const auto database = open(sampleDictionary());
    EXPECT_EQ(run(database->wordSuggestions("hu", {"demo-da-1"})),
              (std::set<WordEntry>{{"hut", 3}, {"huse", 5}, {"husker", 7}, {"hus", 10}}));
    EXPECT_EQ(run(database->wordSuggestions("ho", {"demo-da-1", "demo-da-2"})), (std::set<WordEntry>{{"house", 6}}));
    // No ids means no keys to read, so the result is empty rather than an error.
    EXPECT_TRUE(run(database->wordSuggestions("hu", {})).empty());
    const auto nearest = run(database->getSuggestions("demo-da-1", "huss"));
    ASSERT_FALSE(nearest.empty());
    // Nearest words come first: hus is one deletion away from huss.
    EXPECT_EQ(nearest.front(), "hus");
}

TEST_F(DictionaryAssets, UnknownMethodIds)
{
    const auto database = open(sampleDictionary());
    {
        vx7::testing::LogCapture log;
        EXPECT_THROW(run(database->getSuggestions("other-dictionary", "hus")), std::out_of_range);
        // The word index was not touched: no build, no fuzzy timing.
        EXPECT_TRUE(log.lines().empty());
    }
    // One unknown id among known ones fails the whole call.
    EXPECT_THROW(run(database->wordSuggestions("hu", {"demo-da-1", "other"})), std::out_of_range);
}

TEST_F(DictionaryAssets, UnknownIdsStayKnownUnderTheEmptyKey)
{
    auto description = sampleDictionary();
    // A method whose key is empty, with one word stored under that empty key.
    description.methods.push_back({"", "blank-key", "Blank"});
    description.words.push_back({"tom", 1, ""});
    const auto database = open(description);
    // Before any search, getSuggestions does not know the unknown id.
    EXPECT_THROW(run(database->getSuggestions("stranger", "tom")), std::out_of_range);
    // A search enters the unknown id with the empty key ...
    EXPECT_TRUE(run(database->search("tom", {"stranger"})).empty());
    // ... so it now reads the words of the method whose key is empty.
    EXPECT_EQ(run(database->getSuggestions("stranger", "tom")), std::vector<std::string>{"tom"});
    // newcomer was never searched, yet wordSuggestions resolves it to the empty key's words.
    EXPECT_EQ(run(database->wordSuggestions("t", {"newcomer"})), (std::set<WordEntry>{{"tom", 1}}));
}

} // namespace
