/*
 * Tests how a dictionary database assembles articles from stored entries and looks up entry ids by
 * search term. fetchEntries inflates each requested entry and joins the entries inside the framing
 * the metadata gives. It fails the whole article when any entry is damaged or the inflated total
 * grows past its limit. search lower-cases the query and returns, per method id, the matching
 * entry ids in row order. Hits maps each method id to its ids and leaves out methods with no hit.
 */
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/app/offline/offline_fixture.h"
#include "tests/support/compressed_zeros.h"

namespace {

using vx7::testing::sampleDictionary;
using Hits = std::map<std::string, std::vector<int64_t>>;

std::string text(const std::vector<uint8_t>& bytes)
{
    // Copies the bytes into a string so the article can be compared as text.
    return {bytes.begin(), bytes.end()};
}

class DictionaryEntries : public vx7::testing::OfflineTest {};

TEST_F(DictionaryEntries, ArticlesAreFramedByTheMetadata)
{
    const auto database = open(sampleDictionary());
    struct Case {
        std::vector<int64_t> ids;
        std::string article;
    };
    // Ids come back in the order asked, duplicates repeat, ids with no entry are skipped, and an
    // empty result still gets the frame.
    const std::vector<Case> cases = {
        {{1}, "<article><p>hus</p></article>"},
        {{1, 3, 2}, "<article><p>hus</p><hr><p>æble</p><hr><p>huse (verbum)</p></article>"},
        {{9, 4}, "<article><p>don't</p></article>"}, // 9 does not exist
        {{}, "<article></article>"},
        {{77, 78}, "<article></article>"},
        {{2, 2}, "<article><p>huse (verbum)</p><hr><p>huse (verbum)</p></article>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(run(database->fetchEntries(c.ids))), c.article);
    }
}

TEST_F(DictionaryEntries, EmptyFramingJoinsTheEntriesDirectly)
{
    auto description = sampleDictionary();
    // Only two html_prefix rows remain, the later one empty; with no other framing rows the
    // entries are joined with nothing around or between them.
    description.metadata = {{"html_prefix", "<old>"}, {"html_prefix", ""}};
    const auto database = open(description);
    EXPECT_EQ(text(run(database->fetchEntries({3, 1}))), "<p>æble</p><p>hus</p>");
}

TEST_F(DictionaryEntries, DamagedEntriesFailTheWholeArticle)
{
    auto description = sampleDictionary();
    // Each statement damages one entry a different way: bytes that do not inflate, an empty blob,
    // a NULL and a row of text columns.
    description.tamper = {"UPDATE entry SET html = x'DEADBEEF00' WHERE entry_id = 2",
                          "UPDATE entry SET html = x'' WHERE entry_id = 3",
                          "UPDATE entry SET html = NULL WHERE entry_id = 4",
                          "INSERT INTO entry VALUES (5, 'text', 'plain text')"};
    const auto database = open(description);
    const auto expectDecompressionFailure = [&](std::vector<int64_t> ids) {
        try {
            run(database->fetchEntries(std::move(ids)));
            ADD_FAILURE() << "article returned";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "Decompression failed");
        }
    };
    // Entry 1 is fine, but entry 2 still fails the whole article.
    expectDecompressionFailure({1, 2});
    expectDecompressionFailure({3});
    EXPECT_THROW(run(database->fetchEntries({4})), std::bad_variant_access);
    EXPECT_THROW(run(database->fetchEntries({5})), std::bad_variant_access);
    // The failures leave the database usable: entry 1 alone still comes back whole.
    EXPECT_EQ(text(run(database->fetchEntries({1}))), "<article><p>hus</p></article>");
}

// Entries that inflate past what any article holds are damaged, alone or together.
TEST_F(DictionaryEntries, AnArticleThatInflatesPastItsLimitIsDamaged)
{
    auto blob = [](std::size_t zeros) {
        std::string hex;
        for (auto byte : vx7::testing::deflatedZeros(zeros, -15)) {
            hex += fmt::format("{:02X}", byte);
        }
        return hex;
    };
    auto description = sampleDictionary();
    // Entry 2 inflates to one byte over 64 MiB on its own. Entry 3 inflates to 33 MiB, but asked
    // for twice it brings the article to 66 MiB plus entry 1.
    description.tamper = {"UPDATE entry SET html = x'" + blob((std::size_t{64} << 20) + 1) + "' WHERE entry_id = 2",
                          "UPDATE entry SET html = x'" + blob(std::size_t{33} << 20) + "' WHERE entry_id = 3"};
    const auto database = open(description);
    for (const auto& ids : {std::vector<int64_t>{2}, std::vector<int64_t>{1, 3, 3}}) {
        try {
            run(database->fetchEntries(ids));
            ADD_FAILURE() << "article returned";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "Decompression failed");
        }
    }
}

TEST_F(DictionaryEntries, SearchFindsTheLowerCasedQueryPerMethod)
{
    const auto database = open(sampleDictionary());
    const std::vector<std::string> both = {"demo-da-1", "demo-da-2"};
    struct Case {
        std::string query;
        Hits hits;
    };
    // Queries are lower-cased before matching, ÆBLE included, but blanks are kept, so a leading or
    // trailing blank finds nothing; quotes are matched as text.
    const std::vector<Case> cases = {
        {"Hus", {{"demo-da-1", {1}}, {"demo-da-2", {1}}}},
        {"HUSE", {{"demo-da-1", {1, 2}}}},
        {"\xC3\x86" "BLE", {{"demo-da-1", {3}}}}, // ÆBLE
        {"don't", {{"demo-da-2", {4}}}},
        {" hus", {}},
        {"hus ", {}},
        {"x' OR 1=1 --", {}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(database->search(c.query, both)), c.hits) << c.query;
    }
    EXPECT_EQ(run(database->search("hus", {"demo-da-2"})), (Hits{{"demo-da-2", {1}}}));
    // No method ids give an empty map, not an error.
    EXPECT_EQ(run(database->search("hus", {})), Hits{});
}

TEST_F(DictionaryEntries, SearchKeepsTheRowOrderWithinAMethod)
{
    auto description = sampleDictionary();
    // Entries 12 and 3 share term x under k1; the result keeps their row order, not id order.
    description.entries = {{12, "x", "a", {{"k1", "x"}}}, {7, "x", "b", {{"k2", "x"}}}, {3, "x", "c", {{"k1", "x"}}},
                           {8, "y", "d", {{"k1", " y"}}}};
    const auto database = open(description);
    EXPECT_EQ(run(database->search("X", {"demo-da-1", "demo-da-2"})),
              (Hits{{"demo-da-1", {12, 3}}, {"demo-da-2", {7}}}));
    // Leading blanks are part of the query.
    EXPECT_EQ(run(database->search(" Y", {"demo-da-1"})), (Hits{{"demo-da-1", {8}}}));
}

TEST_F(DictionaryEntries, SearchRowsOfAnotherTypeFail)
{
    auto description = sampleDictionary();
    description.tamper = {"UPDATE search_term SET entry_id = 'one' WHERE term = 'æble'"};
    const auto database = open(description);
    // The text entry_id fails only the search that reads its row; other terms still work.
    EXPECT_THROW(run(database->search("æble", {"demo-da-1"})), std::bad_variant_access);
    EXPECT_EQ(run(database->search("hus", {"demo-da-2"})), (Hits{{"demo-da-2", {1}}}));
}

TEST_F(DictionaryEntries, MissingTablesFailTheirStatements)
{
    auto description = sampleDictionary();
    description.tamper = {"DROP TABLE entry", "DROP TABLE search_term"};
    const auto database = open(description);
    // Dropping the tables does not stop open; each statement fails only when it runs.
    EXPECT_THROW(run(database->fetchEntries({1})), vx7::util::sqlite::Exception);
    EXPECT_THROW(run(database->search("hus", {"demo-da-1"})), vx7::util::sqlite::Exception);
}

} // namespace
