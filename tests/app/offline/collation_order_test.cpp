// The collation order of many words against a stable sort by ICU's own sort keys, computed here.
#include "src/app/offline/collation_order.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/coll.h>

#include "src/util/collator.h"
#include "src/util/primary_keys.h"
#include "src/util/unicode.h"
#include "tests/support/danish_words.h"

namespace {

using vx7::app::offline::collationOrder;
using vx7::util::Collator;

std::string icuSortKey(const icu::Collator& collator, std::u16string_view text)
{
    std::string key(64, '\0');
    for (;;) {
        const int32_t needed = collator.getSortKey(text.data(), static_cast<int32_t>(text.size()),
                                                   reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
        if (needed <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(needed));
            return key;
        }
        key.resize(static_cast<std::size_t>(needed));
    }
}

std::vector<uint32_t> icuOrder(const Collator& collator, const std::vector<std::u16string_view>& words)
{
    std::vector<std::string> keys;
    keys.reserve(words.size());
    for (const auto word : words) {
        keys.push_back(icuSortKey(collator.icuCollator(), word));
    }
    std::vector<uint32_t> order(words.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

std::string unitsOf(std::u16string_view text)
{
    std::string units;
    for (const char16_t unit : text.substr(0, 24)) {
        if (!units.empty()) {
            units += ' ';
        }
        units += std::to_string(static_cast<unsigned>(unit));
    }
    if (text.size() > 24) {
        units += " ...";
    }
    return units;
}

void expectIcuOrder(const Collator& collator, const std::vector<std::u16string>& texts)
{
    const std::vector<std::u16string_view> words(texts.begin(), texts.end());
    const auto expected = icuOrder(collator, words);
    // Alone and shared out among threads alike.
    for (const std::size_t wordsPerThread : {words.size(), std::size_t{1000}}) {
        const auto order = collationOrder(words, collator, wordsPerThread);
        ASSERT_EQ(order.size(), expected.size());
        const auto differ = std::mismatch(order.begin(), order.end(), expected.begin());
        EXPECT_TRUE(differ.first == order.end())
            << "at " << (differ.first - order.begin()) << " of " << order.size() << ": " << unitsOf(words[*differ.first])
            << " where ICU has " << unitsOf(words[*differ.second]);
    }
}

// Words that a table of common characters could get wrong, each several times and in several
// cases so that ties show: nothing, ignorables only, contractions and their look-alikes,
// expansions, ligatures, digits and numbers, accents, code points past any table, surrogates
// paired, alone and reversed, and words far longer than their room for keys.
std::vector<std::u16string> hardWords()
{
    std::vector<std::u16string> words = {
        u"", std::u16string(1, u'\0'), std::u16string{u'a', 0, u'b'}, u"\u00AD", u"\u200B\u00AD", u"\u0301", u"\x01\x7F",
        u"a", u"A", u"aa", u"Aa", u"AA", u"aA", u"aaa", u"aaaa", u"å", u"Å", u"a\u030A", u"ab", u"aab", u"aåa",
        u"haandbog", u"håndbog", u"Haandbog", u"hand", u"æ", u"Æ", u"ae", u"ä", u"Ä", u"ø", u"Ø", u"ö", u"oe",
        u"ß", u"ss", u"SS", u"ẞ", u"st", u"ﬁ", u"fi", u"ﬀ", u"Ĳ", u"ij", u"œ", u"Œ", u"ŉ", u"ǆ", u"dž",
        u"0", u"1", u"9", u"10", u"½", u"²", u"٣", u"１", u"e", u"E", u"é", u"É", u"è", u"ê", u"ë", u"e\u0301",
        u"l·l", u"l\u00B7", u"\u00B7l", u"ch", u"c", u"h", u"ll", u"dzs", u"ı", u"İ", u"ŋ", u"þ", u"ð", u"đ",
        u"\u4E00", u"\uAC00", u"\u1100\u1161", u"\u0410", u"\u03B1", u"\u05D0", u"\u0E40\u0E01", u"\uFDFA",
        u"\uFFFE", u"\uFFFF", u"\uFFFD", u"\U0001F600", u"\U0001D504", u"'", u"-", u" ", u"a-b", u"a b", u"ab-",
        u"\u0180", u"\u017F",
        u"\u0149", u"\u01C4", u"\u2460", u"\u3042", u"\u30A2", u"\u30FC", u"\u3042\u30FC",
    };
    // Surrogates alone, reversed and cut off.
    for (const std::u16string& word : {std::u16string{0xD800}, std::u16string{0xDC00}, std::u16string{0xDC00, 0xD800},
                                       std::u16string{u'a', 0xD800, u'b'}, std::u16string{u'a', 0xDFFF},
                                       std::u16string{u'z', 0xD83D}, std::u16string{0xD83D, 0xDE00, 0xD83D}}) {
        words.push_back(word);
    }
    // Long words: equal far into their keys, differing at the end; expansions to many bytes.
    for (const std::u16string& head : {std::u16string(u"a"), std::u16string(u"aa"), std::u16string(u"\uFDFA"),
                                       std::u16string(u"ß"), std::u16string(u"x\u4E00")}) {
        std::u16string word;
        for (int i = 0; i < 700; ++i) {
            word += head;
        }
        words.push_back(word);
        words.push_back(word + u"b");
        words.push_back(word + u"a");
        words.push_back(u"A" + word);
    }
    std::vector<std::u16string> cased;
    for (const auto& word : words) {
        cased.push_back(word);
        std::u16string upper = word;
        for (auto& unit : upper) {
            unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
        }
        cased.push_back(upper);
        cased.push_back(word);
    }
    return cased;
}

// Words drawn from hard characters, many sharing long beginnings so that their keys are sorted
// deep, with the hard words spread among them.
std::vector<std::u16string> drawnWords(std::size_t count)
{
    const std::u16string letters = u"aAbeEhnorstzåÅæÆøØäöüßéèç0179'- \u00AD\u00B7";
    const std::u16string rare =
        std::u16string(u"\u0301\u030A\u4E00\uFDFA\U0001F600\uFFFE\u0410\u0149") + std::u16string{0xD800, 0xDC00};
    const auto hard = hardWords();
    std::mt19937 random(48);
    std::vector<std::u16string> words;
    words.reserve(count + hard.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::u16string word;
        if (random() % 8 == 0) {
            word = std::u16string(8 + random() % 24, random() % 2 == 0 ? u'a' : u'å');
        }
        for (std::size_t length = word.size() + random() % 12; word.size() < length;) {
            word += random() % 16 == 0 ? rare[random() % rare.size()] : letters[random() % letters.size()];
        }
        words.push_back(std::move(word));
        if (i % 20 == 0) {
            words.push_back(hard[random() % hard.size()]);
        }
    }
    return words;
}

TEST(CollationOrder, HardWordsAreInIcuOrder)
{
    for (const char* locale : {"da", "en", "de", "sv", "cs", "ca", "ja"}) {
        SCOPED_TRACE(locale);
        expectIcuOrder(Collator(locale), hardWords());
    }
}

TEST(CollationOrder, ManyDrawnWordsAreInIcuOrder)
{
    expectIcuOrder(Collator("da"), drawnWords(100000));
}

TEST(CollationOrder, TheDanishWordListIsInIcuOrder)
{
    // The word list the benchmarks use, where it is installed; twice over, for ties.
    auto list = vx7::testing::danishWordList();
    if (!list) {
        GTEST_SKIP() << "no Danish word list";
    }
    std::vector<std::u16string> words = std::move(*list);
    const std::size_t once = words.size();
    for (std::size_t i = 0; i < once; i += 3) {
        words.push_back(words[i]);
    }
    expectIcuOrder(Collator("da"), words);
}

TEST(CollationOrder, ACollatorWithoutPrimaryKeysSortsByIcuKeys)
{
    // Ignored punctuation takes the order beyond the primary weights: ICU's keys are sorted.
    const Collator collator("da-u-ka-shifted");
    ASSERT_EQ(collator.primaryKeys(), nullptr);
    expectIcuOrder(collator, drawnWords(70000));
}

} // namespace
