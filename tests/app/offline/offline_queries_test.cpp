/*
 * Tests the offline query calls over installed dictionaries, alpha and beta from the start, whose
 * methods are addressed as id-1 and id-2. The calls covered are search, word completion, near-word
 * suggestions, article assembly and asset serving. Each query is a lazy task run to completion on
 * the fake platform, and its result is compared as plain strings, maps or byte buffers.
 */
#include <random>

#include <nlohmann/json.hpp>

#include "tests/app/offline/store_fixture.h"

namespace {

using vx7::testing::installDictionary;
using vx7::testing::StoreTest;
using vx7::testing::smallDictionary;
using Strings = std::vector<std::string>;
using Found = std::map<std::string, std::string>;

std::vector<uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::string textOf(const std::vector<uint8_t>& data)
{
    return {data.begin(), data.end()};
}

// Runs the callable and answers its exception text, or "no error" if it returns, so tests can
// compare exact messages.
template <typename Task>
std::string errorOf(Task&& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

class OfflineQueriesTest : public StoreTest {
protected:
    // Both dictionaries are set up at revision 1 through the store fixture's add before each test.
    OfflineQueriesTest()
    {
        add("alpha", 1);
        add("beta", 1);
    }
};

TEST_F(OfflineQueriesTest, SearchesEveryDictionaryAndAnswersEntryIdsPerMethod)
{
    // Method ids may repeat and come in any order. The answer is keyed by method, each value a
    // JSON array of entry ids. Hus matches like hus, a leading space is not trimmed, and an empty
    // method list gives an empty map.
    EXPECT_EQ(run(offline.search("hus", {"beta-2", "alpha-1", "alpha-2", "alpha-1"})),
              (Found{{"alpha-1", "[101,102]"}, {"alpha-2", "[101]"}, {"beta-2", "[101]"}}));
    EXPECT_EQ(run(offline.search("Hus", {"alpha-1", "alpha-2"})), (Found{{"alpha-1", "[101,102]"}, {"alpha-2", "[101]"}}));
    EXPECT_EQ(run(offline.search("bil", {"alpha-1", "alpha-2"})), (Found{{"alpha-2", "[103]"}}));
    EXPECT_EQ(run(offline.search(" hus", {"alpha-1"})), Found{});
    EXPECT_EQ(run(offline.search("hus", {})), Found{});
}

TEST_F(OfflineQueriesTest, AnUnknownMethodFailsTheWholeRequest)
{
    // One unknown method anywhere in the list fails the whole call with the container's lookup
    // error text rather than being skipped.
    EXPECT_EQ(errorOf([&] { run(offline.search("hus", {"alpha-1", "nobody"})); }), "invalid map<K, T> key");
    EXPECT_EQ(errorOf([&] { run(offline.wordSuggestions("hu", {"nobody", "alpha-1"})); }), "invalid map<K, T> key");
    EXPECT_EQ(errorOf([&] { run(offline.getSuggestions("nobody", "hus")); }), "invalid map<K, T> key");
    EXPECT_EQ(errorOf([&] { run(offline.fetchSearchResult("hus", "nobody", "not json")); }), "invalid map<K, T> key");
}

TEST_F(OfflineQueriesTest, CompletesFromEveryDictionaryByWeight)
{
    // beta's first method repeats alpha's words with the same weights: each comes once.
    EXPECT_EQ(run(offline.wordSuggestions("hu", {"alpha-1", "beta-1", "beta-2"})),
              (Strings{"husk", "hus", "huse", "hus"}));
    EXPECT_EQ(run(offline.wordSuggestions("HU", {"alpha-1"})), (Strings{"husk", "hus", "huse"}));
    // An empty prefix lists every word of the method, and an uppercase prefix matches lowercase
    // words.
    EXPECT_EQ(run(offline.wordSuggestions("", {"alpha-2"})), (Strings{"bil", "hus"}));
    EXPECT_EQ(run(offline.wordSuggestions("x", {"alpha-1"})), Strings{});
    EXPECT_EQ(run(offline.wordSuggestions("hu", {})), Strings{});
}

TEST_F(OfflineQueriesTest, CompletionAnswersTheTenGreatest)
{
    auto many = smallDictionary("many", 1);
    many.words.clear();
    // Words w01 to w15 get weights 1 to 15 under k1, and k2 gets wa and wb, both at the top weight
    // of 15.
    for (int i = 1; i <= 15; ++i) {
        many.words.push_back({fmt::format("w{:02}", i), i, "k1"});
    }
    many.words.push_back({"wa", 15, "k2"});
    many.words.push_back({"wb", 15, "k2"});
    installDictionary(many, 1);
    ASSERT_TRUE(run(offline.addDictionary("many", 1)));

    // Only ten come back, w15 down to w06. With both methods, wb and wa tie w15 at 15, and ties
    // come in descending word order (wb, wa, w15), so w07 and w06 drop out.
    EXPECT_EQ(run(offline.wordSuggestions("w", {"many-1"})),
              (Strings{"w15", "w14", "w13", "w12", "w11", "w10", "w09", "w08", "w07", "w06"}));
    EXPECT_EQ(run(offline.wordSuggestions("w", {"many-2", "many-1"})),
              (Strings{"wb", "wa", "w15", "w14", "w13", "w12", "w11", "w10", "w09", "w08"}));
}

TEST_F(OfflineQueriesTest, SuggestsNearWordsOfOneMethod)
{
    // Only checks that the transposed input hsu yields hus among at most ten suggestions. The
    // exact list is left open.
    auto suggestions = run(offline.getSuggestions("alpha-1", "hsu"));
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "hus"), suggestions.end());
    EXPECT_LE(suggestions.size(), 10u);
}

TEST_F(OfflineQueriesTest, BuildsTheArticleOfTheFoundEntries)
{
    auto found = run(offline.search("hus", {"alpha-1"}));
    // The found entries' html is joined by hr inside html tags. Ids absent from the dictionary,
    // such as 999, are skipped, and an empty list gives only the wrapper.
    EXPECT_EQ(textOf(run(offline.fetchSearchResult("hus", "alpha-1", found.at("alpha-1")))),
              "<html><p>hus alpha rev 1</p><hr><p>huse alpha rev 1</p></html>");
    EXPECT_EQ(textOf(run(offline.fetchSearchResult("", "alpha-1", "[102, 999]"))), "<html><p>huse alpha rev 1</p></html>");
    EXPECT_EQ(textOf(run(offline.fetchSearchResult("", "alpha-1", "[]"))), "<html></html>");
}

TEST_F(OfflineQueriesTest, RefusesMalformedResultMetadata)
{
    EXPECT_THROW(run(offline.fetchSearchResult("", "alpha-1", "")), nlohmann::json::parse_error);
    // The token must be a JSON array of integers. Anything else throws the JSON library's own
    // error.
    EXPECT_EQ(errorOf([&] { run(offline.fetchSearchResult("", "alpha-1", "12")); }),
              "[json.exception.type_error.302] type must be array, but is number");
    EXPECT_EQ(errorOf([&] { run(offline.fetchSearchResult("", "alpha-1", R"(["12"])")); }),
              "[json.exception.type_error.302] type must be number, but is string");
    // The page sends the token back: its numbers are ids, never converted from floating point.
    for (const char* token : {"[1e300]", "[102.9]", "[-1e300]", "[18446744073709551615]"}) {
        // An exponent, a fraction, a huge negative value and 2^64-1 are all refused as type errors
        // instead of being turned into an id.
        EXPECT_THROW(run(offline.fetchSearchResult("", "alpha-1", token)), nlohmann::json::type_error) << token;
    }
    // Ten thousand unclosed brackets end in a parse error.
    EXPECT_THROW(run(offline.fetchSearchResult("", "alpha-1", std::string(10'000, '['))), nlohmann::json::parse_error);
}

TEST_F(OfflineQueriesTest, ArticlesLoseTheOriginsOfTheServiceSites)
{
    auto linked = smallDictionary("linked", 1);
    // Absolute https links to the two service hosts lose scheme and host, leaving site-relative
    // paths, even where two links run together. Uppercase and plain http stay as they are, while a
    // longer host keeps only the part after the matched origin.
    linked.entries = {{1, "link",
                       "<img src=\"https://varnel.valmerik.com/assets/a.png\">"
                       "<a href=\"https://www.valmerik.com/da\">"
                       "https://varnel.valmerik.comhttps://www.valmerik.com/x "
                       "HTTPS://WWW.VALMERIK.COM http://www.valmerik.com https://www.valmerik.com.evil/",
                       {{"k1", "link"}}}};
    installDictionary(linked, 1);
    ASSERT_TRUE(run(offline.addDictionary("linked", 1)));
    EXPECT_EQ(textOf(run(offline.fetchSearchResult("link", "linked-1", "[1]"))),
              "<html><img src=\"/assets/a.png\"><a href=\"/da\">/x HTTPS://WWW.VALMERIK.COM "
              "http://www.valmerik.com .evil/</html>");
}

TEST_F(OfflineQueriesTest, ServesAssetsByRequestPath)
{
    auto assets = smallDictionary("assets", 1);
    assets.assets = {
        {"/assets/x/a.png", bytes("plain png")},
        {"/assets/x/q.png?v=3", bytes("versioned png")},
        {"/assets/x/b.PNG", bytes("upper")},
        {"/assets/x/font.woff2", bytes("font")},
        {"/assets/x/noext", bytes("data")},
        {"/assets/x/empty.css", bytes("replaced by an empty blob")},
        {"/assets/x/it's.css", bytes("quoted")},
    };
    // Blanks the stored data of empty.css after the file is built, so that asset exists with zero
    // bytes.
    assets.tamper = {"UPDATE asset SET data = x'' WHERE name = '/assets/x/empty.css'"};
    installDictionary(assets, 1);
    ASSERT_TRUE(run(offline.addDictionary("assets", 1)));

    struct Case {
        std::string path;
        std::string contentType;
        std::string data;
    };
    // A name stored with a query matches only with that query, but a request with a query also
    // finds an asset stored without one. Types follow lowercase extensions, so PNG and no
    // extension give octet-stream. Empty and missing assets give empty type and data, and alpha's
    // asset is found too.
    const Case cases[] = {
        {"/assets/x/a.png", "image/png", "plain png"},
        {"/assets/x/a.png?v=3", "image/png", "plain png"},
        {"/assets/x/q.png?v=3", "image/png", "versioned png"},
        {"/assets/x/q.png", "", ""},
        {"/assets/x/b.PNG", "application/octet-stream", "upper"},
        {"/assets/x/font.woff2", "font/woff2", "font"},
        {"/assets/x/noext", "application/octet-stream", "data"},
        {"/assets/x/empty.css", "", ""},
        {"/assets/x/it's.css", "text/css", "quoted"},
        {"/assets/x/missing.png", "", ""},
        {"/assets/alpha/a.png", "image/png", "png of alpha"},
    };
    for (const auto& c : cases) {
        auto asset = run(offline.fetchAsset(c.path));
        EXPECT_EQ(asset.contentType(), c.contentType) << c.path;
        EXPECT_EQ(textOf(asset.data()), c.data) << c.path;
    }
}

} // namespace

// Each of the three dictionaries gets 400 random words from a fixed seed: 120 possible spellings,
// weights 0 to 24, about two thirds under k1. The expected answer merges every entry from each
// database's full suggestion set and takes the ten greatest, and the combined call must match it.
TEST_F(OfflineQueriesTest, LimitedCompletionAnswersAsTheWholeSetWould)
{
    std::vector<std::string> ids;
    std::mt19937 random(3);
    for (int number = 1; number <= 3; ++number) {
        auto d = smallDictionary(fmt::format("many{}", number), 1);
        d.words.clear();
        for (int i = 0; i < 400; ++i) {
            auto word = fmt::format("{}{}", "ab"[random() % 2], random() % 60);
            d.words.push_back({word, static_cast<int64_t>(random() % 25), random() % 3 ? "k1" : "k2"});
        }
        installDictionary(d, 1);
        ASSERT_TRUE(run(offline.addDictionary(d.id, 1)));
        ids.push_back(d.id + "-1");
        ids.push_back(d.id + "-2");
    }
    for (std::string prefix : {"", "a", "b1", "a5", "zz"}) {
        std::set<vx7::app::offline::WordEntry> all;
        for (int number = 1; number <= 3; ++number) {
            auto database = offline.dictionary(fmt::format("many{}", number));
            auto name = std::string(database->id());
            all.merge(run(database->wordSuggestions(prefix, {name + "-1", name + "-2"})));
        }
        Strings expected;
        // Walks the merged set from its greatest entry, the same order as the ranked answer, and
        // stops at ten.
        for (auto entry = all.rbegin(); entry != all.rend() && expected.size() < 10; ++entry) {
            expected.push_back(entry->word);
        }
        EXPECT_EQ(run(offline.wordSuggestions(prefix, ids)), expected) << prefix;
    }
}
