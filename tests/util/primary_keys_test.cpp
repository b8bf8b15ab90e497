// Primary keys against ICU's own sort keys, text by text.
#include "src/util/primary_keys.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/coll.h>

#include "src/util/collator.h"
#include "src/util/unicode.h"
#include "tests/support/danish_words.h"

namespace {

using vx7::util::Collator;
using vx7::util::PrimaryKeys;

std::string icuSortKey(const Collator& collator, std::u16string_view text)
{
    std::string key(64, '\0');
    for (;;) {
        const int32_t needed = collator.icuCollator().getSortKey(text.data(), static_cast<int32_t>(text.size()),
                                                                 reinterpret_cast<uint8_t*>(key.data()),
                                                                 static_cast<int32_t>(key.size()));
        if (needed <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(needed));
            return key;
        }
        key.resize(static_cast<std::size_t>(needed));
    }
}

std::string primaryKeyOf(PrimaryKeys::Writer& writer, std::u16string_view text)
{
    std::string key(writer.write(text, nullptr, 0), '\0');
    writer.write(text, reinterpret_cast<uint8_t*>(key.data()), key.size());
    return key;
}

std::string unitsOf(std::u16string_view text)
{
    std::string units;
    for (const char16_t unit : text) {
        units += fmt::format("{}U+{:04X}", units.empty() ? "" : " ", static_cast<unsigned>(unit));
    }
    return units;
}

int signOf(int order)
{
    return (order > 0) - (order < 0);
}

// Sorted by ICU's sort keys, every two neighbours must compare alike by primary keys: then both
// orders are the same, ties included.
void expectIcuOrder(const Collator& collator, const std::vector<std::u16string>& texts)
{
    const PrimaryKeys* keys = collator.primaryKeys();
    ASSERT_NE(keys, nullptr);
    PrimaryKeys::Writer writer(*keys);
    struct Keyed {
        std::string icu;
        std::string primary;
        std::size_t text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        keyed.push_back({icuSortKey(collator, texts[i]), primaryKeyOf(writer, texts[i]), i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.icu < b.icu; });
    int differences = 0;
    for (std::size_t i = 1; i < keyed.size() && differences < 10; ++i) {
        const auto& a = keyed[i - 1];
        const auto& b = keyed[i];
        if (signOf(a.primary.compare(b.primary)) != signOf(a.icu.compare(b.icu))) {
            ++differences;
            ADD_FAILURE() << unitsOf(texts[a.text]) << " against " << unitsOf(texts[b.text]) << ": ICU "
                          << signOf(a.icu.compare(b.icu)) << ", primary keys " << signOf(a.primary.compare(b.primary));
        }
    }
}

// Units past the table, and units that the collation treats apart: combining marks, a middle dot
// whose weight depends on the "l" before it, characters of several elements, weights of three and
// four bytes, the merge separator, surrogates paired and alone.
const std::u16string unitsOutsideTheTable = std::u16string(u"\u030A\u0301\u0308\u00B7\u0180\u01C6\u1E00\u0410\u03B1\u05D0"
                                              u"\u4E00\uAC00\uFDFA\uFFFE\uFFFF\u00AD\u200B") +
                               std::u16string{0, 0xD83D, 0xDE00, 0xDC00};

TEST(PrimaryKeys, AreMadeForPlainPrimaryOrdersOnly)
{
    EXPECT_NE(Collator("da").primaryKeys(), nullptr);
    EXPECT_NE(Collator("en").primaryKeys(), nullptr);
    // Ignored variable characters, numeric collation, a case level and reordered scripts change
    // the order beyond the elements' primary weights.
    EXPECT_EQ(Collator("da-u-ka-shifted").primaryKeys(), nullptr);
    EXPECT_EQ(Collator("da-u-kn").primaryKeys(), nullptr);
    EXPECT_EQ(Collator("da-u-kc").primaryKeys(), nullptr);
    EXPECT_EQ(Collator("da-u-kr-grek-latn").primaryKeys(), nullptr);
}

TEST(PrimaryKeys, OrderEveryPairOfTableUnitsAsIcuDoes)
{
    const Collator collator("da");
    std::vector<std::u16string> texts;
    for (char16_t first = 0; first < PrimaryKeys::tableSize; ++first) {
        texts.push_back(std::u16string(1, first));
        for (char16_t second = 0; second < PrimaryKeys::tableSize; ++second) {
            texts.push_back({first, second});
        }
    }
    expectIcuOrder(collator, texts);
}

TEST(PrimaryKeys, OrderTextsWithContractionsAndUnitsOutsideTheTableAsIcuDoes)
{
    // Contractions of several languages: Danish "aa", Czech "ch", Hungarian "dzs", Spanish "ll",
    // Catalan "l·l".
    for (const char* locale : {"da", "en", "cs", "hu", "es-u-co-trad", "ca", "sv", "de", "tr", "pl"}) {
        SCOPED_TRACE(locale);
        const Collator collator(locale);
        std::vector<std::u16string> texts;
        // Every text of three of these, and of one or two of these and the units outside the table.
        const std::u16string letters = u"aAåÅàäcChHdlLszZæøüß·'- \u030A\u4E00\uFFFE";
        const std::u16string more = letters + unitsOutsideTheTable;
        for (const char16_t a : more) {
            texts.push_back({a});
            for (const char16_t b : more) {
                texts.push_back({a, b});
            }
        }
        for (const char16_t a : letters) {
            for (const char16_t b : letters) {
                for (const char16_t c : letters) {
                    texts.push_back({a, b, c});
                }
            }
        }
        std::mt19937 random(7);
        for (int i = 0; i < 5000; ++i) {
            std::u16string text;
            for (std::size_t length = 1 + random() % 8; text.size() < length;) {
                const bool fromOutside = random() % 8 == 0;
                text += fromOutside ? unitsOutsideTheTable[random() % unitsOutsideTheTable.size()]
                                    : static_cast<char16_t>(random() % PrimaryKeys::tableSize);
            }
            texts.push_back(text);
        }
        expectIcuOrder(collator, texts);
    }
}

TEST(PrimaryKeys, OrderTheDanishWordListAsIcuDoes)
{
    // The word list the benchmarks use, where it is installed.
    auto list = vx7::testing::danishWordList();
    if (!list) {
        GTEST_SKIP() << "no Danish word list";
    }
    std::vector<std::u16string> texts = std::move(*list);
    expectIcuOrder(Collator("da"), texts);
}

TEST(PrimaryKeys, WriteNoFurtherThanTheirRoom)
{
    const Collator collator("da");
    PrimaryKeys::Writer writer(*collator.primaryKeys());
    for (const std::u16string text : {u"haandbog", u"h\u00E5ndbog\u4E00\uFDFA", u""}) {
        const std::string whole = primaryKeyOf(writer, text);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(whole.back(), '\0');
        for (std::size_t room = 0; room <= whole.size(); ++room) {
            std::string out(whole.size() + 1, '\x7f');
            EXPECT_EQ(writer.write(text, reinterpret_cast<uint8_t*>(out.data()), room), whole.size());
            EXPECT_EQ(out.substr(0, room), whole.substr(0, room));
            EXPECT_EQ(out.substr(room), std::string(out.size() - room, '\x7f'));
        }
    }
}

} // namespace
