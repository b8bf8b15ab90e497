// The completion lists a benchmark expects, worked out by the reference word index from the
// dictionary files' own tables: the ten heaviest words that collate as beginning with the query
// in the dictionaries asked, each shown once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/answer_check.h"
#include "bench/support/expected_completions.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdict/dictionary_builder.h"

namespace {

using vx7::bench::ExpectedCompletions;

vx7::tools::DictionaryDescription wordsOnly(const std::string& id, const std::string& key,
                                            std::vector<vx7::tools::WordDescription> words)
{
    vx7::tools::DictionaryDescription d;
    d.id = id;
    d.title = id;
    d.methods = {{.key = key, .id = id + "-1", .title = id}};
    for (auto& word : words) {
        word.methodKey = key;
    }
    d.words = std::move(words);
    return d;
}

class ExpectedCompletionsTest : public ::testing::Test {
protected:
    ExpectedCompletionsTest()
    {
        vx7::tools::writeDictionary(wordsOnly("a", "k",
                                              {{"hus", 5, ""},
                                               {"huse", 3, ""},
                                               {"husker", 9, ""},
                                               {"hul", 1, ""},
                                               {"Aalborg", 7, ""},
                                               {"ål", 2, ""},
                                               {"åben", 4, ""},
                                               {"abe", 8, ""},
                                               {"and", 6, ""}}),
                                    folder.path() / "a.dat");
        std::vector<vx7::tools::WordDescription> many;
        for (int i = 0; i < 12; ++i) {
            many.push_back({"kat" + std::to_string(i), i, ""});
        }
        // The same word again: once with the weight it has in "a", once with another.
        many.push_back({"hus", 5, ""});
        many.push_back({"hus", 4, ""});
        many.push_back({"husar", 6, ""});
        vx7::tools::writeDictionary(wordsOnly("b", "x", many), folder.path() / "b.dat");
    }

    vx7::testing::TempDir folder;
};

TEST_F(ExpectedCompletionsTest, HeaviestFirstOfTheWordsThatCollateAsBeginningWithTheQuery)
{
    const ExpectedCompletions expected(folder.path());
    const struct {
        std::string query;
        std::vector<std::string> methods;
        std::vector<std::string> words;
    } cases[] = {
        {"hu", {"a-1"}, {"husker", "hus", "huse", "hul"}},
        {"HUS", {"a-1"}, {"husker", "hus", "huse"}},
        // Danish "aa" is "å", and "a" begins neither.
        {"å", {"a-1"}, {"Aalborg", "åben", "ål"}},
        {"aa", {"a-1"}, {"Aalborg", "åben", "ål"}},
        {"a", {"a-1"}, {"abe", "and"}},
        {"q", {"a-1"}, {}},
        // Both dictionaries: "hus" of weight 5 is one completion; of weight 4 another, shown once.
        {"hus", {"a-1", "b-1"}, {"husker", "husar", "hus", "huse"}},
        // Ten at most, the heaviest.
        {"kat", {"b-1"}, {"kat11", "kat10", "kat9", "kat8", "kat7", "kat6", "kat5", "kat4", "kat3", "kat2"}},
        // A method that no file has adds nothing.
        {"hu", {"c-1", "a-1"}, {"husker", "hus", "huse", "hul"}},
        {"hu", {"c-1"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expected.of(c.query, c.methods), c.words) << c.query;
    }
}

// A list that lost its last word fails the check.
TEST_F(ExpectedCompletionsTest, ListWithoutItsLastWordIsWrong)
{
    const ExpectedCompletions expected(folder.path());
    const auto list = expected.of("hu", {"a-1"});
    ASSERT_EQ(list.size(), 4u);
    const auto shorter = std::vector<std::string>(list.begin(), list.end() - 1);
    const auto join = [](const std::vector<std::string>& words) {
        std::string text;
        for (const auto& word : words) {
            text += word + " ";
        }
        return text;
    };
    EXPECT_EQ(vx7::bench::compareAnswers({"hu"}, {join(list)}, {join(list)}).wrong, 0u);
    EXPECT_EQ(vx7::bench::compareAnswers({"hu"}, {join(shorter)}, {join(list)}).wrong, 1u);
}

TEST(ExpectedCompletions, FolderWithoutDictionaryFilesIsRefused)
{
    vx7::testing::TempDir empty;
    EXPECT_THROW(ExpectedCompletions expected(empty.path()), std::runtime_error);
}

} // namespace
