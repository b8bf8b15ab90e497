#include "src/util/unicode.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

using vx7::util::levenshteinDistance;
using vx7::util::toUtf16;
using vx7::util::toUtf8;

struct Utf16Case {
    std::string input;
    std::u16string expected;
    std::vector<std::string> logs;
};

const std::string badContinuation = "info: Multi-byte character at index {} does not have format 10xxxxxx";

std::string logAt(int index)
{
    auto at = badContinuation.find("{}");
    std::string line = badContinuation.substr(0, at);
    line += std::to_string(index);
    line += std::string_view(badContinuation).substr(at + 2);
    return line;
}

TEST(ToUtf16, DecodesAndReplacesAsSpecified)
{
    const std::vector<Utf16Case> cases = {
        {"", u"", {}},
        {"abc", u"abc", {}},
        {"\xC3\xA6", u"\u00E6", {}},
        {"\xE2\x82\xAC", u"\u20AC", {}},
        {"\xC3\x41", u"\uFFFD", {logAt(1)}},
        {"\xE2\x41\x42", u"\uFFFD"
                         u"B",
         {logAt(1)}},
        {"\xE2\x82\x41", u"\uFFFD", {logAt(2)}},
        {"x\xC3", u"x\uFFFD", {}},
        {"\xE2\x82", u"\uFFFD\uFFFD", {}},
        {"\xF0\x9F\x98\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", {}},
        {std::string("\xC0\x80", 2), std::u16string(1, u'\0'), {}},
        {"\xED\xA0\x80", std::u16string(1, static_cast<char16_t>(0xD800)), {}},
        {"\x80" "a", u"\uFFFD"
                     u"a",
         {}},
        // Runs of eight and more ASCII bytes around others, and the index of a fault after them.
        {"abcdefghij\xC3\xA6klmnopqrstuvwxyz", u"abcdefghij\u00E6klmnopqrstuvwxyz", {}},
        {"abcdefgh\xC3\x41", u"abcdefgh\uFFFD", {logAt(9)}},
        {"abcdefg\xE2\x82\xAC" "12345678", u"abcdefg\u20AC" u"12345678", {}},
        {"abcdefgh\xE2\x82", u"abcdefgh\uFFFD\uFFFD", {}},
    };
    for (const auto& c : cases) {
        vx7::testing::LogCapture log;
        EXPECT_EQ(toUtf16(c.input), c.expected) << "input of " << c.input.size() << " bytes";
        EXPECT_EQ(log.lines(), c.logs);
    }
}

TEST(ToUtf8, EncodesEveryUnitOnItsOwn)
{
    EXPECT_EQ(toUtf8(u""), "");
    EXPECT_EQ(toUtf8(u"a\u00E6\u20AC"), "a\xC3\xA6\xE2\x82\xAC");
    EXPECT_EQ(toUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(ToUtf8, RoundTripsWithToUtf16)
{
    const std::u16string units = {u'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD83D, 0xDE00, 0xFFFF, 0};
    EXPECT_EQ(toUtf16(toUtf8(units)), units);
    const std::string text = "blåbærgrød \xE2\x82\xAC";
    EXPECT_EQ(toUtf8(toUtf16(text)), text);
}

TEST(LevenshteinDistance, KnownDistances)
{
    struct Case {
        std::u16string a;
        std::u16string b;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {u"hest", u"hest", 0},  {u"hest", u"", 4},          {u"", u"hest", 4},   {u"saturday", u"sunday", 3},
        {u"flaw", u"lawn", 2},  {u"kitten", u"sitting", 3}, {u"ab", u"ba", 2},    {u"blå", u"bla", 1},
        {u"abc", u"xyz", 3},    {u"a", u"b", 1},            {u"hus", u"huse", 1}, {u"sunday", u"saturday", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levenshteinDistance(c.a, c.b), c.expected) << toUtf8(c.a) << " / " << toUtf8(c.b);
    }
}

TEST(LevenshteinDistance, CommonPrefixAndSuffixDoNotCountAgainstTheLimit)
{
    std::u16string a(1000, u'x');
    std::u16string b = a;
    b[500] = u'y';
    EXPECT_EQ(levenshteinDistance(a, b), 1u);
}

TEST(LevenshteinDistance, LongRemaindersGiveTheLongerLength)
{
    // A run of c between the two units.
    auto between = [](char16_t first, std::size_t count, char16_t last) {
        std::u16string text(count + 2, u'c');
        text.front() = first;
        text.back() = last;
        return text;
    };
    // 255 units remain after stripping: computed exactly.
    const std::u16string c = between(u'b', 253, u'd');
    const std::u16string d = between(u'e', 253, u'f');
    EXPECT_EQ(levenshteinDistance(c, d), 2u);
    // 256 units remain: the longer length, without computing.
    const std::u16string e = between(u'b', 254, u'd');
    const std::u16string f = between(u'e', 254, u'f');
    EXPECT_EQ(levenshteinDistance(e, f), 256u);
    EXPECT_EQ(levenshteinDistance(u"q", e), 256u);
}

} // namespace
