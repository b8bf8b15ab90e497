#include "src/util/collator.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using vx7::util::Collator;
using Result = Collator::Result;

TEST(Collator, DanishAtPrimaryStrength)
{
    const Collator collator("da");
    struct Case {
        std::u16string a;
        std::u16string b;
        Result expected;
    };
    const Case cases[] = {
        {u"a", u"A", Result::Equal},
        {u"a", u"\u00E1", Result::Equal},      // a and á
        {u"aa", u"\u00E5", Result::Equal},     // aa and å
        {u"Aa", u"\u00C5", Result::Equal},     // Aa and Å
        {u"a", u"b", Result::Less},
        {u"z", u"\u00E6", Result::Less},       // z before æ
        {u"\u00E6", u"\u00F8", Result::Less},  // æ before ø
        {u"\u00F8", u"\u00E5", Result::Less},  // ø before å
        {u"hus", u"hus", Result::Equal},
        {u"huse", u"hus", Result::Greater},
        {u"", u"a", Result::Less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collator.compare(c.a, c.b), c.expected);
    }
}

TEST(Collator, LowerCasesByTheLocale)
{
    const Collator collator("da");
    EXPECT_EQ(collator.toLower("Hus"), "hus");
    EXPECT_EQ(collator.toLower("\xC3\x86" "BLE"), "\xC3\xA6" "ble"); // ÆBLE
    EXPECT_EQ(collator.toLower("don't"), "don't");
    EXPECT_EQ(collator.toLower("  Blank "), "  blank ");
    EXPECT_EQ(collator.toLower(""), "");
    // Ill-formed UTF-8 becomes U+FFFD.
    EXPECT_EQ(collator.toLower("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(Collator, UnknownLocaleFallsBackInsteadOfFailing)
{
    // ICU answers an unknown locale with its root collation and a warning, which is accepted.
    EXPECT_NO_THROW(Collator("xx-unknown"));
}

} // namespace
