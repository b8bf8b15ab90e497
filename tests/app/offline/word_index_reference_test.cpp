// The program's word index must answer exactly as the straightforward algorithm does.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/thread_pool.h"
#include "src/util/unicode.h"
#include "tests/app/offline/reference_completions.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using vx7::app::offline::WordIndex;
using vx7::testing::asReference;
using vx7::tools::ReferenceWordIndex;
using vx7::util::sqlite::Row;
using vx7::util::sqlite::Rows;

// Random words and mistypings from a seeded generator, so each run with the same seed draws the
// same sequence.
class RandomWords {
public:
    explicit RandomWords(unsigned seed) : random(seed) {}

    std::string word()
    {
        // Pieces include two-byte UTF-8 letters, capitals, a hyphen, an apostrophe and "hus", so
        // shared beginnings and collation cases are common.
        static const std::vector<std::string> pieces = {"a",  "e",  "i",  "o",  "u",  "y",  "æ",  "ø",  "å",  "aa",
                                                        "b",  "d",  "f",  "g",  "h",  "k",  "l",  "m",  "n",  "p",
                                                        "r",  "s",  "t",  "v",  "st", "sk", "er", "en", "et", "ne",
                                                        "hus", "A", "Ø", "Å", "É", "é", "-", "'"};
        std::string text;
        // Each word has 1 to 7 pieces.
        const int count = number(1, 7);
        for (int i = 0; i < count; ++i) {
            text += pieces[static_cast<std::size_t>(number(0, static_cast<int>(pieces.size()) - 1))];
        }
        return text;
    }

    // A word changed in one or two places, as a user mistypes it.
    std::string mistyped(const std::string& word)
    {
        // Edits work on UTF-16 units, so a two-byte letter counts as one place.
        std::u16string units = vx7::util::toUtf16(word);
        const std::u16string letters = u"abdehiklnorstuæøå";
        for (int edits = number(1, 2); edits > 0; --edits) {
            // The position may equal the size, letting an insert go at the end; erasing and
            // replacing then do nothing, so a word can come back unchanged.
            const auto at = static_cast<std::size_t>(number(0, static_cast<int>(units.size())));
            const char16_t letter = letters[static_cast<std::size_t>(number(0, static_cast<int>(letters.size()) - 1))];
            switch (number(0, 2)) {
            case 0:
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), letter);
                break;
            case 1:
                if (at < units.size()) {
                    units.erase(at, 1);
                }
                break;
            default:
                if (at < units.size()) {
                    units[at] = letter;
                }
                break;
            }
        }
        return vx7::util::toUtf8(units);
    }

    // Both bounds are inclusive.
    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

private:
    std::mt19937 random;
};

// Feeds each row through addWordRow, then builds with the collator, as the program builds its
// index.
WordIndex buildFromRows(const Rows& rows, const vx7::util::Collator& collator)
{
    WordIndex::Builder builder;
    for (const auto& row : rows) {
        vx7::app::offline::addWordRow(builder, row);
    }
    return builder.build(collator);
}

// Every drawn word is also recorded in words, so queries can be taken from the index's own words.
Rows randomRows(RandomWords& random, std::vector<std::string>& words)
{
    Rows rows;
    for (int i = 0; i < 3000; ++i) {
        words.push_back(random.word());
        // About one row in four goes to k2.
        const std::string key = random.number(0, 3) == 0 ? "k2" : "k1";
        // Few distinct weights, so that ties are common; some negative, some beyond 32 bits.
        int64_t weight = random.number(-3, 12);
        // About one row in 51 gets 2^32 added, pushing its weight past 32 bits.
        if (random.number(0, 50) == 0) {
            weight += int64_t{1} << 32;
        }
        rows.push_back(Row{words.back(), weight, key});
        // About one row in 21 is added twice with the same word, weight and key.
        if (random.number(0, 20) == 0) {
            rows.push_back(Row{words.back(), weight, key}); // exact repeats
        }
    }
    // Long words: past the bit-parallel pattern length and past the edit distance's table.
    rows.push_back(Row{std::string(70, 'a') + "hus", int64_t{1}, std::string("k1")});
    rows.push_back(Row{std::string(300, 'b'), int64_t{1}, std::string("k1")});
    return rows;
}

// Random rows, and both indexes built from them.
struct RandomIndexes {
    // Members are built in declaration order: random and words exist before randomRows fills them,
    // and the collator exists before the fast index is built with it.
    explicit RandomIndexes(unsigned seed)
        : random(seed), rows(randomRows(random, words)), fast(buildFromRows(rows, collator)),
          reference(ReferenceWordIndex::build(rows))
    {
    }

    RandomWords random;
    std::vector<std::string> words;
    Rows rows;
    const vx7::util::Collator collator{"da"};
    const WordIndex fast;
    const ReferenceWordIndex reference;
};

TEST(WordIndexAgainstReference, CompletionsAndNearestWordsAreTheSame)
{
    // A fixed seed makes any failure repeatable.
    RandomIndexes indexes(20240611);
    auto& [random, words, rows, collator, fast, reference] = indexes;

    for (int i = 0; i < 300; ++i) {
        const std::string& word = words[static_cast<std::size_t>(random.number(0, static_cast<int>(words.size()) - 1))];
        std::u16string units = vx7::util::toUtf16(word);
        // The prefix is 0 to 4 units of a word that exists; 0 asks for every word under the keys.
        std::string prefix = vx7::util::toUtf8(units.substr(0, static_cast<std::size_t>(random.number(0, 4))));
        // One time in six, a fresh random word is used instead, which often matches nothing.
        if (random.number(0, 5) == 0) {
            prefix = random.word();
        }
        // One time in three, both keys are asked together.
        const std::vector<std::string> keys = random.number(0, 2) == 0 ? std::vector<std::string>{"k1", "k2"}
                                                                        : std::vector<std::string>{"k1"};
        const auto expected = reference.findWordsWithPrefix(prefix, keys);
        ASSERT_EQ(asReference(fast.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator)), expected)
            << "prefix " << prefix;
        // Bounded: the greatest of the same answer.
        const std::size_t limit = static_cast<std::size_t>(random.number(0, 12));
        // The expected answer is a set in ascending order, so the greatest are its last min(limit,
        // size) members: 5 completions with limit 2 keep the 4th and 5th, and limit 0 keeps none.
        const std::set<ReferenceWordIndex::Completion> greatest(std::next(expected.begin(), static_cast<std::ptrdiff_t>(
                                                                            expected.size() - std::min(limit, expected.size()))),
                                           expected.end());
        ASSERT_EQ(asReference(fast.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator, limit)), greatest)
            << "prefix " << prefix << " limit " << limit;
    }

    for (int i = 0; i < 300; ++i) {
        std::string query = words[static_cast<std::size_t>(random.number(0, static_cast<int>(words.size()) - 1))];
        // One query in six is a fresh word, one in six is longer than 64 units, and four in six
        // are mistypings of an existing word.
        switch (random.number(0, 5)) {
        case 0:
            query = random.word();
            break;
        case 1:
            query = std::string(random.number(60, 80), 'a') + "hus"; // longer than the bit-parallel pattern
            break;
        default:
            query = random.mistyped(query);
            break;
        }
        const std::string key = random.number(0, 3) == 0 ? "k2" : "k1";
        const auto expected = reference.findNearestWords(query, key);
        const auto actual = fast.findNearestWords(query, key, collator);
        ASSERT_EQ(actual.words, expected.words) << "word " << query;
        // The count of candidates examined must match as well as the words found.
        ASSERT_EQ(actual.candidateCount, expected.candidateCount) << "word " << query;
    }
}

std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Small keys whose shapes the walk over the words in order of their units must get right.
TEST(WordIndexAgainstReference, NearestWordsOfEdgeShapesAreTheSame)
{
    // Each case gives a description, its words with weights, all under key "k", and the queries to
    // ask.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int64_t>> words;
        std::vector<std::string> queries;
    };
    const std::string longA = repeated("a", 63);
    // Words of 62 to 66 units that differ from the long query in one place.
    std::vector<std::pair<std::string, int64_t>> longWords;
    // For each length from 62 to 66, a 'b' is placed at the first, a middle, and the last unit,
    // with the length as the weight.
    for (int length = 62; length <= 66; ++length) {
        for (int at : {0, 30, length - 1}) {
            std::string word = repeated("a", length);
            word[static_cast<std::size_t>(at)] = 'b';
            longWords.emplace_back(word, length);
        }
    }
    const std::vector<Case> cases = {
        {"words that share beginnings across lengths, repeated, with weights that tie",
         {{"hus", 3}, {"huse", 1}, {"huset", 5}, {"husets", 1}, {"husene", 2}, {"husenes", 2}, {"hust", 1},
          {"hul", 9}, {"hule", 1}, {"huler", 1}, {"hulerne", 4}, {"huset", 5}, {"huset", 2}, {"h", 1}, {"hu", 7},
          {"husker", 1}, {"huskede", 1}, {"humle", 1}, {"humlebi", 3}, {"abe", 1}, {"zulu", 1}},
         {"husetr", "hsue", "hulr", "huskde", "x", "hu", "husenesx", "zzzzzz", "aaa", "-"}},
        {"the ends of the length window: a query of six bytes takes words of four to nine",
         {{"abc", 9}, {"abcd", 1}, {"abcdefghi", 1}, {"abcdefghij", 9}, {"abcdefgh", 2}, {"abcdeg", 3}, {"abcdez", 1},
          {"abcdzz", 1}, {"abczzz", 1}, {"zbcdef", 1}, {"zzcdef", 1}, {"abcdefg", 1}, {"abcdefgz", 1}, {"abcz", 1},
          {"abcdefghz", 1}, {"zabcdefgh", 1}},
         {"abcdef", "abcdex", "xbcdef", "abcdefghi"}},
        {"surrogate pairs and letters of two and three bytes",
         {{"a\xF0\x9F\x98\x80" "b", 1}, {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 2}, {"\xF0\x9F\x98\x80", 3},
          {"ab", 4}, {"\xC3\xA6\xC3\xB8\xC3\xA5", 1}, {"\xE2\x82\xAC" "uro", 1}, {"a\xF0\x9F\x98\x81" "b", 5},
          {"a\xF0\x9F\x98\x80", 1}, {"\xF0\x9F\x98\x80" "b", 1}, {"b\xF0\x9F\x98\x80" "c", 1},
          {"a\xF0\x9F\x98\x81" "c", 1}, {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", 1}, {"ab\xF0\x9F\x98\x80", 1},
          {"\xF0\x9F\x98\x80" "ab", 1}, {"aa\xF0\x9F\x98\x80" "b", 1}, {"\xC3\xA6\xC3\xB8", 2},
          {"\xC3\xA6\xC3\xB8x", 1}},
         {"a\xF0\x9F\x98\x80" "c", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xC3\xA6\xC3\xB8", "\xE2\x82\xAC" "ur"}},
        {"a key with one word", {{"ord", 1}}, {"ord", "ordet", "or", "xyzzy"}},
        {"words past the bit-parallel pattern and long queries", longWords, {longA, longA + "a", longA + "aa"}},
        {"words of many units that take three bytes each",
         {{longA, 1}, {longA + "a", 2}, {longA + "ab", 3}, {repeated("a", 80), 1}, {repeated("b", 64), 1},
          {repeated("\xE2\x82\xAC", 64), 2}, {repeated("\xE2\x82\xAC", 100), 1}, {repeated("\xE2\x82\xAC", 250), 1},
          {repeated("\xE2\x82\xAC", 270), 1}},
         {longA, longA + "a", longA + "aa", repeated("a", 70), repeated("\xE2\x82\xAC", 60),
          repeated("\xE2\x82\xAC", 64), repeated("\xE2\x82\xAC", 65)}},
        {"long words whose distance stops at the longer remaining length: 260 for a word two edits away",
         {{repeated("ba", 130), 1}, {repeated("c", 260), 2}, {repeated("ab", 129) + "a", 1}},
         {repeated("ab", 130)}},
        {"near words with their edits in either half of the query, across the middle and at its ends",
         {{"abcdefgx", 1}, {"xbcdefgh", 1}, {"abcdxfgh", 2}, {"abcefgh", 1}, {"abcdeffgh", 2}, {"xycdefgh", 1},
          {"abcdefxy", 1}, {"xbcdefgy", 2}, {"abcxyfgh", 1}, {"abcdxxefgh", 1}, {"abcfgh", 2}, {"bacdefgh", 1},
          {"abcdefhg", 1}, {"abdcefgh", 2}, {"cdefgh", 1}, {"abcdef", 1}, {"ababcdefgh", 1}, {"xyzdefgh", 3},
          {"abcdexyz", 3}, {"xbcdxfgx", 1}, {"wxyzefgh", 5}, {"abcdwxyz", 5}, {"ab", 1}, {"ba", 2}, {"xb", 1},
          {"ax", 1}, {"abc", 1}, {"hgfedcba", 1}, {"Abcdefgh", 1}, {"abcdefgh", 1}},
         {"abcdefgh", "abcdefgz", "zbcdefgh", "abcdzzgh", "zzcdefzz", "abcdefghij", "hgfedcba", "ab", "ba", "abc",
          "a\xF0\x9F\x98\x80" "bcdefg", "abcdefg\xF0\x9F\x98\x80", "\xFF\xFE" "cdefgh", "abcd\xED\xA0\x80" "fgh",
          "abcdefgh" + repeated("x", 40)}},
        {"a run of eight units of the query left out, with fewer than ten words to bound the walk",
         {{"abcdmnopz", 1}, {"abcdmnopzz", 9}, {"abcdefghz", 2}, {"ijklmnopzz", 3}},
         {"abcdefghijklmnop"}},
        {"queries far from every word",
         {{repeated("q", 20), 1}, {repeated("w", 25), 2}, {repeated("e", 30), 3}, {repeated("qw", 12), 4},
          {"kort", 1}},
         {repeated("z", 24), repeated("y", 30), "zzzz"}},
    };
    const vx7::util::Collator collator("da");
    for (const auto& testCase : cases) {
        Rows rows;
        for (const auto& [word, weight] : testCase.words) {
            // Every word of a case goes under the one key "k".
            rows.push_back(Row{word, weight, std::string("k")});
        }
        const WordIndex fast = buildFromRows(rows, collator);
        const ReferenceWordIndex reference = ReferenceWordIndex::build(rows);
        for (const auto& query : testCase.queries) {
            const auto expected = reference.findNearestWords(query, "k");
            const auto actual = fast.findNearestWords(query, "k", collator);
            EXPECT_EQ(actual.words, expected.words) << testCase.what << ": " << query;
            EXPECT_EQ(actual.candidateCount, expected.candidateCount) << testCase.what << ": " << query;
        }
    }
}

// Shared out among threads, the walk answers as walked alone: just below the number of words in
// the window from which it is shared out, at it, and in parts of a few words each.
TEST(WordIndexAgainstReference, NearestWordsSharedOutAmongThreadsAreTheSame)
{
    RandomIndexes indexes(20240612);
    auto& [random, words, rows, collator, fast, reference] = indexes;
    // Three threads to run the helpers' parts, matching the count of 3 passed to Helpers.
    vx7::util::ThreadPool pool(3);
    const vx7::util::Helpers helpers{
        [&pool](std::function<void()> function) { pool.post(vx7::util::Task(std::move(function))); }, 3};
    // Helpers that never come: the caller walks every part, each going on from the last.
    const vx7::util::Helpers absent{[](std::function<void()>) {}, 3};

    for (int i = 0; i < 100; ++i) {
        const std::string query =
            random.mistyped(words[static_cast<std::size_t>(random.number(0, static_cast<int>(words.size()) - 1))]);
        const std::string key = random.number(0, 3) == 0 ? "k2" : "k1";
        const auto expected = reference.findNearestWords(query, key);
        // Each query is tried with three thresholds: one above the candidate count, equal to it,
        // and 1.
        for (const std::size_t splitFrom : {expected.candidateCount + 1, expected.candidateCount, std::size_t{1}}) {
            // Each threshold is tried with both real helpers and absent ones, so results cannot
            // depend on which thread walked a part.
            for (const auto* shared : {&helpers, &absent}) {
                const auto actual = fast.findNearestWords(query, key, collator, *shared, splitFrom);
                ASSERT_EQ(actual.words, expected.words) << "word " << query << ", split from " << splitFrom;
                ASSERT_EQ(actual.candidateCount, expected.candidateCount) << "word " << query;
            }
        }
    }
}

TEST(WordIndexAgainstReference, UnknownKeysFailBoth)
{
    const Rows rows = {Row{std::string("hus"), int64_t{1}, std::string("k")}};
    const vx7::util::Collator collator("da");
    const WordIndex fast = buildFromRows(rows, collator);
    // One unknown key among known ones is enough for the whole call to throw.
    EXPECT_THROW(fast.findWordsWithPrefix(u"h", {"k", "x"}, collator), std::out_of_range);
    const ReferenceWordIndex reference = ReferenceWordIndex::build(rows);
    EXPECT_THROW(reference.findWordsWithPrefix("h", {"k", "x"}), std::out_of_range);
    EXPECT_THROW(reference.findNearestWords("hus", "x"), std::out_of_range);
    EXPECT_THROW(fast.findNearestWords("hus", "x", collator), std::out_of_range);
    // Checks that the throw comes from a map lookup by its message; if nothing were thrown, this
    // check would be skipped, which the line above already catches.
    try {
        fast.findNearestWords("hus", "x", collator);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

} // namespace
