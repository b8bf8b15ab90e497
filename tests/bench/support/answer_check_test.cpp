// The benchmarks' comparison of the answers they time with what each must be, and the summary
// they leave for scripts/bench.sh.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "tests/support/temp_dir.h"

namespace {

using vx7::bench::BenchSummary;
using vx7::bench::checkAnswers;
using vx7::bench::compareAnswers;

const std::vector<std::string> topTenQueries = {"h", "hu", "hus"};
const std::vector<std::string> topTenExpected = {"hus:5 hul:3 hat:1", "hus:5 hul:3", "hus:5"};

TEST(BenchAnswerCheck, RightAnswersPass)
{
    const auto comparison = compareAnswers(topTenQueries, topTenExpected, topTenExpected);
    EXPECT_EQ(comparison.checked, 3u);
    EXPECT_EQ(comparison.wrong, 0u);
    EXPECT_TRUE(comparison.differences.empty());
}

// A list that lost its last word, a list cut short, an answer never given.
TEST(BenchAnswerCheck, EachFaultIsAWrongAnswer)
{
    const struct {
        const char* fault;
        std::vector<std::string> answers;
    } cases[] = {
        {"dropped last word", {"hus:5 hul:3", "hus:5 hul:3", "hus:5"}},
        {"cut text", {"hus:5 hul:3 hat:1", "hus:5 hul:", "hus:5"}},
        {"dropped last answer", {"hus:5 hul:3 hat:1", "hus:5 hul:3"}},
    };
    for (const auto& [fault, answers] : cases) {
        const auto comparison = compareAnswers(topTenQueries, answers, topTenExpected);
        EXPECT_EQ(comparison.checked, 3u) << fault;
        EXPECT_EQ(comparison.wrong, 1u) << fault;
        ASSERT_EQ(comparison.differences.size(), 1u) << fault;
    }
    const auto missing = compareAnswers(topTenQueries, {"hus:5 hul:3 hat:1", "hus:5 hul:3"}, topTenExpected);
    EXPECT_NE(missing.differences[0].find("for \"hus\""), std::string::npos) << missing.differences[0];
    EXPECT_NE(missing.differences[0].find("(none)"), std::string::npos) << missing.differences[0];
}

TEST(BenchAnswerCheck, CheckRecordsWrongAnswersAndFails)
{
    BenchSummary summary;
    const std::vector<std::string> answers = {"hus:5 hul:3 hat:1", "hus:5 hul:3", "hus:4"};
    EXPECT_FALSE(checkAnswers(summary, "complete/top10", "the reference's", topTenQueries, &answers, &topTenExpected));
    EXPECT_FALSE(summary.answersRight());
    EXPECT_EQ(summary.text(), "answers 3 1 complete/top10\n");
}

// A filter that leaves out the side giving the expected answers leaves the answers unchecked,
// which the summary says; it never counts them as right.
TEST(BenchAnswerCheck, AnswersWithoutExpectedOnesAreSkippedNotRight)
{
    BenchSummary summary;
    EXPECT_TRUE(checkAnswers(summary, "fuzzy/fast", "the reference's", topTenQueries, &topTenExpected, nullptr));
    EXPECT_TRUE(summary.answersRight());
    EXPECT_EQ(summary.text(), "skipped fuzzy/fast: 3 answers timed, the reference's did not run\n");

    BenchSummary nothingTimed;
    EXPECT_TRUE(checkAnswers(nothingTimed, "fuzzy/fast", "the reference's", topTenQueries, nullptr, &topTenExpected));
    EXPECT_EQ(nothingTimed.text(), "");
}

TEST(BenchAnswerCheck, MemberDifferenceNamesTheFirstMemberNotHeld)
{
    const nlohmann::json expectedState = {{"isOnline", false}, {"loggedIn", false}};
    EXPECT_EQ(vx7::bench::memberDifference({{"isOnline", false}, {"loggedIn", false}, {"version", "1"}}, expectedState),
              "");
    EXPECT_EQ(vx7::bench::memberDifference({{"isOnline", false}}, expectedState), "loggedIn is null, not false");
    EXPECT_EQ(vx7::bench::memberDifference({{"isOnline", true}, {"loggedIn", false}}, expectedState),
              "isOnline is true, not false");
    EXPECT_NE(vx7::bench::memberDifference(nlohmann::json::array(), expectedState), "");
}

// A reply that shows a dictionary in another state, without its failure, with a member too
// many, or with a tag changed, dropped or added, differs where it does; an equal one does not.
TEST(BenchAnswerCheck, ValueDifferenceNamesThePlaceOfTheFirstDifference)
{
    const nlohmann::json expected = {
        {"dictionaries",
         {{"d01", {{"offline", {{"dataState", "isUpdating"}, {"failure", "noAnswer"}}}, {"tags", {"da", "en"}}}}}}};
    const auto withDictionary = [&expected](const nlohmann::json& changed) {
        auto reply = expected;
        reply["dictionaries"]["d01"] = changed;
        return reply;
    };
    const struct {
        const char* fault;
        nlohmann::json reply;
        std::string difference;
    } cases[] = {
        {"none", expected, ""},
        {"another state",
         withDictionary({{"offline", {{"dataState", "notDownloaded"}, {"failure", "noAnswer"}}}, {"tags", {"da", "en"}}}),
         R"(dictionaries.d01.offline.dataState is "notDownloaded", not "isUpdating")"},
        {"no failure", withDictionary({{"offline", {{"dataState", "isUpdating"}}}, {"tags", {"da", "en"}}}),
         R"(dictionaries.d01.offline.failure is missing, not "noAnswer")"},
        {"a member too many",
         withDictionary({{"offline", {{"dataState", "isUpdating"}, {"failure", "noAnswer"}}},
                         {"tags", {"da", "en"}},
                         {"extra", 1}}),
         "dictionaries.d01.extra is 1, not expected"},
        {"a tag changed",
         withDictionary({{"offline", {{"dataState", "isUpdating"}, {"failure", "noAnswer"}}}, {"tags", {"da", "de"}}}),
         R"(dictionaries.d01.tags[1] is "de", not "en")"},
        {"a tag dropped",
         withDictionary({{"offline", {{"dataState", "isUpdating"}, {"failure", "noAnswer"}}}, {"tags", {"da"}}}),
         R"(dictionaries.d01.tags has 1 elements, not 2: ["da"])"},
        {"no dictionaries", nlohmann::json::object(), "dictionaries is missing, not " + expected["dictionaries"].dump()},
        {"not an object", nlohmann::json::array(), "the reply is [], not " + expected.dump()},
    };
    for (const auto& [fault, reply, difference] : cases) {
        EXPECT_EQ(vx7::bench::valueDifference(reply, expected), difference) << fault;
    }
}

TEST(BenchSummaryFile, HoldsEveryFigureAndCheckOneALine)
{
    vx7::testing::TempDir folder;
    const auto path = folder.path() / "summary";
    ASSERT_EQ(setenv("VX7_BENCH_SUMMARY", path.c_str(), 1), 0);
    BenchSummary summary;
    EXPECT_STREQ(summary.figure("fuzzy search p99 <= 2000 us", true), "met");
    EXPECT_STREQ(summary.figure("build\nof 1000k words", false), "NOT MET");
    EXPECT_STREQ(summary.figure("the program's share of a key <= 1 ms", vx7::bench::Verdict::withinNoise),
                 "within noise");
    summary.answers("search", 1000, 0);
    EXPECT_TRUE(summary.write());
    unsetenv("VX7_BENCH_SUMMARY");
    std::ifstream file(path);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "figure met fuzzy search p99 <= 2000 us\n"
                    "figure not-met build of 1000k words\n"
                    "figure within-noise the program's share of a key <= 1 ms\n"
                    "answers 1000 0 search\n");
}

} // namespace
