/*
 * Checks the UTF-8 conversions MultiByteToWideChar and WideCharToMultiByte. toWide and toNarrow
 * use the two-call pattern: one call without a buffer returns the size, and a second fills a
 * buffer of that size and must return the same count. Invalid input becomes U+FFFD for each
 * maximal invalid subpart unless an error flag asks for failure instead.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winapi/text.h"

namespace {

std::u16string toWide(const std::string& bytes)
{
    auto length = static_cast<int>(bytes.size());
    // An empty input gives length 0, which the call refuses, so size is 0 and the result is empty.
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
    std::u16string result(static_cast<std::size_t>(size), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, result.data(), size), size);
    return result;
}

std::string toNarrow(const std::u16string& text)
{
    auto length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr), size);
    return result;
}

struct DecodeCase {
    std::string input;
    std::u16string expected;
};

TEST(MultiByteToWideChar, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter)
{
    // A valid prefix cut short counts as one subpart, while each byte that can begin no valid
    // sequence counts alone; that is why the overlong, surrogate and out-of-range cases give one
    // replacement per byte.
    const std::vector<DecodeCase> cases{
        {"Ordbog \xC3\xA6\xC3\xB8\xC3\xA5", u"Ordbog æøå"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x80", u"\uFFFD"},                           // lone continuation byte
        {"a\xE2\x82", u"a\uFFFD"},                     // cut-off sequence: one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                 // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},       // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82x", u"\uFFFDx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.input), c.expected) << c.input;
    }
}

TEST(MultiByteToWideChar, FollowsTheSizeContract)
{
    char16_t small[2];
    // Three characters do not fit in 2 units, so nothing is returned and ERROR_INSUFFICIENT_BUFFER
    // is set.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // -1: NUL-terminated input, the NUL is counted and converted.
    char16_t buffer[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buffer, 8), 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");

    // A length of 0 is refused rather than returning 0 for empty text.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Code page 1252 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // MB_ERR_INVALID_CHARS turns a replacement into failure with ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\x80", 1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(WideCharToMultiByte, EncodesPairsAndReplacesLoneSurrogates)
{
    EXPECT_EQ(toNarrow(u"æ\U0001F600"), "\xC3\xA6\xF0\x9F\x98\x80");
    // A lone surrogate, high or low, becomes the three-byte UTF-8 form of U+FFFD.
    EXPECT_EQ(toNarrow(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toNarrow(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");

    char buffer[4];
    char16_t lone = 0xD800;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, &lone, 1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    BOOL usedDefault = FALSE;
    // With CP_UTF8, a non-null usedDefault pointer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buffer, 4, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
