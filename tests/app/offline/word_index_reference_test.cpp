// The program's word index must answer exactly as the straightforward algorithm does.
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/offline/word_index.h"
#include "src/util/collator.h"
#include "src/util/unicode.h"
#include "tools/word_index_reference/reference_word_index.h"

namespace {

using vx7::app::offline::WordEntry;
using vx7::app::offline::WordIndex;
using vx7::tools::ReferenceWordIndex;
using vx7::util::sqlite::Row;
using vx7::util::sqlite::Rows;

class RandomWords {
public:
    explicit RandomWords(unsigned seed) : random(seed) {}

    std::string word()
    {
        static const std::vector<std::string> pieces = {"a",  "e",  "i",  "o",  "u",  "y",  "æ",  "ø",  "å",  "aa",
                                                        "b",  "d",  "f",  "g",  "h",  "k",  "l",  "m",  "n",  "p",
                                                        "r",  "s",  "t",  "v",  "st", "sk", "er", "en", "et", "ne",
                                                        "hus", "A", "Ø", "Å", "É", "é", "-", "'"};
        std::string text;
        const int count = number(1, 7);
        for (int i = 0; i < count; ++i) {
            text += pieces[static_cast<std::size_t>(number(0, static_cast<int>(pieces.size()) - 1))];
        }
        return text;
    }

    // A word changed in one or two places, as a user mistypes it.
    std::string mistyped(const std::string& word)
    {
        std::u16string units = vx7::util::toUtf16(word);
        const std::u16string letters = u"abdehiklnorstuæøå";
        for (int edits = number(1, 2); edits > 0; --edits) {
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

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

private:
    std::mt19937 random;
};

WordIndex buildFromRows(const Rows& rows, const vx7::util::Collator& collator)
{
    WordIndex::Builder builder;
    for (const auto& row : rows) {
        vx7::app::offline::addWordRow(builder, row);
    }
    return builder.build(collator);
}

Rows randomRows(RandomWords& random, std::vector<std::string>& words)
{
    Rows rows;
    for (int i = 0; i < 3000; ++i) {
        words.push_back(random.word());
        const std::string key = random.number(0, 3) == 0 ? "k2" : "k1";
        // Few distinct weights, so that ties are common; some negative, some beyond 32 bits.
        int64_t weight = random.number(-3, 12);
        if (random.number(0, 50) == 0) {
            weight += int64_t{1} << 32;
        }
        rows.push_back(Row{words.back(), weight, key});
        if (random.number(0, 20) == 0) {
            rows.push_back(Row{words.back(), weight, key}); // exact repeats
        }
    }
    // Long words: past the bit-parallel pattern length and past the edit distance's table.
    rows.push_back(Row{std::string(70, 'a') + "hus", int64_t{1}, std::string("k1")});
    rows.push_back(Row{std::string(300, 'b'), int64_t{1}, std::string("k1")});
    return rows;
}

TEST(WordIndexAgainstReference, CompletionsAndNearestWordsAreTheSame)
{
    RandomWords random(20240611);
    std::vector<std::string> words;
    const Rows rows = randomRows(random, words);
    const vx7::util::Collator collator("da");
    const WordIndex fast = buildFromRows(rows, collator);
    const ReferenceWordIndex reference = ReferenceWordIndex::build(rows, collator);

    for (int i = 0; i < 300; ++i) {
        const std::string& word = words[static_cast<std::size_t>(random.number(0, static_cast<int>(words.size()) - 1))];
        std::u16string units = vx7::util::toUtf16(word);
        std::string prefix = vx7::util::toUtf8(units.substr(0, static_cast<std::size_t>(random.number(0, 4))));
        if (random.number(0, 5) == 0) {
            prefix = random.word();
        }
        const std::vector<std::string> keys = random.number(0, 2) == 0 ? std::vector<std::string>{"k1", "k2"}
                                                                        : std::vector<std::string>{"k1"};
        const auto expected = reference.findWordsWithPrefix(prefix, keys, collator);
        ASSERT_EQ(fast.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator), expected) << "prefix " << prefix;
        // Bounded: the greatest of the same answer.
        const std::size_t limit = static_cast<std::size_t>(random.number(0, 12));
        const std::set<WordEntry> greatest(std::next(expected.begin(), static_cast<std::ptrdiff_t>(
                                                                            expected.size() - std::min(limit, expected.size()))),
                                           expected.end());
        ASSERT_EQ(fast.findWordsWithPrefix(vx7::util::toUtf16(prefix), keys, collator, limit), greatest)
            << "prefix " << prefix << " limit " << limit;
    }

    for (int i = 0; i < 300; ++i) {
        std::string query = words[static_cast<std::size_t>(random.number(0, static_cast<int>(words.size()) - 1))];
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
        ASSERT_EQ(actual.candidateCount, expected.candidateCount) << "word " << query;
    }
}

TEST(WordIndexAgainstReference, UnknownKeysFailBoth)
{
    const Rows rows = {Row{std::string("hus"), int64_t{1}, std::string("k")}};
    const vx7::util::Collator collator("da");
    const WordIndex fast = buildFromRows(rows, collator);
    EXPECT_THROW(fast.findWordsWithPrefix(u"h", {"k", "x"}, collator), std::out_of_range);
    EXPECT_THROW(fast.findNearestWords("hus", "x", collator), std::out_of_range);
    try {
        fast.findNearestWords("hus", "x", collator);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

} // namespace
