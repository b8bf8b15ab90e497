#include "src/platform/win/conversions.h"

#include <gtest/gtest.h>

namespace {

using vx7::platform::win::toUtf8String;
using vx7::platform::win::toWideString;

TEST(Conversions, EmptyInputGivesEmptyOutput)
{
    EXPECT_EQ(toWideString(""), u"");
    EXPECT_EQ(toUtf8String(u""), "");
}

TEST(Conversions, InvalidInputBecomesReplacementCharacters)
{
    EXPECT_EQ(toWideString("\x80"), u"\uFFFD");
    EXPECT_EQ(toUtf8String(std::u16string(1, char16_t(0xDC01))), "\xEF\xBF\xBD");
}

TEST(Conversions, RoundTripsTextOutsideTheBasicPlane)
{
    const std::string text = "Ærø \xF0\x9F\x93\x96 Software\\Valmerik.com";
    EXPECT_EQ(toWideString(text), u"Ærø \U0001F4D6 Software\\Valmerik.com");
    EXPECT_EQ(toUtf8String(toWideString(text)), text);
}

} // namespace
