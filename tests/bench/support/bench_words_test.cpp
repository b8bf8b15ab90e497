// What the benchmarks expect a search of their dictionaries to find, and its article, worked
// out from the word list alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/answer_check.h"
#include "bench/support/bench_words.h"

namespace {

using vx7::bench::BenchEntries;
using vx7::bench::benchEntryText;

const std::vector<std::string> benchWordList = {"hus", "Hus", "bil", "Århus", "aal", "HUSE"};

TEST(BenchEntries, FindTheEntriesOfTheQueryLowerCased)
{
    const BenchEntries entries(benchWordList);
    const struct {
        std::string query;
        std::vector<int64_t> ids;
    } cases[] = {
        {"hus", {1, 2}}, {"HUS", {1, 2}}, {"huse", {6}}, {"århus", {4}}, {"ÅRHUS", {4}},
        // Forms are compared as they are, not collated: "aa" is not "å" here.
        {"ål", {}},      {"aal", {5}},    {"hu", {}},    {"", {}},
    };
    for (const auto& [query, ids] : cases) {
        EXPECT_EQ(entries.idsOf(query), ids) << query;
    }
}

TEST(BenchEntries, ArticleIsTheEntriesTextsAsTheDictionaryHoldsThem)
{
    const BenchEntries entries(benchWordList);
    const auto dictionary = vx7::bench::benchDictionary(3, benchWordList);
    EXPECT_EQ(entries.article(3, {1, 2}), dictionary.entries[0].html + dictionary.entries[1].html);
    EXPECT_EQ(entries.article(3, {4}), "<div class=\"entry\"><h1>Århus</h1><p>bench3 3</p></div>");
    EXPECT_EQ(entries.article(3, {4}), benchEntryText(3, 3, "Århus"));
    EXPECT_EQ(entries.article(3, {}), "");
    EXPECT_THROW(entries.article(3, {7}), std::out_of_range);
}

// An article that lost its last byte, or one from another dictionary, is a wrong answer.
TEST(BenchEntries, CutOrForeignArticleFailsTheCheck)
{
    const BenchEntries entries(benchWordList);
    const std::vector<std::string> words = {"bil", "hus"};
    const std::vector<std::string> expected = {entries.article(1, entries.idsOf("bil")),
                                               entries.article(1, entries.idsOf("hus"))};
    auto cut = expected;
    cut[1].pop_back();
    EXPECT_EQ(vx7::bench::compareAnswers(words, expected, expected).wrong, 0u);
    EXPECT_EQ(vx7::bench::compareAnswers(words, cut, expected).wrong, 1u);
    const std::vector<std::string> foreign = {expected[0], entries.article(2, entries.idsOf("hus"))};
    EXPECT_EQ(vx7::bench::compareAnswers(words, foreign, expected).wrong, 1u);
}

} // namespace
