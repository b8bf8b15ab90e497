#include "src/util/control_characters/control_characters.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using vx7::util::replaceIllFormedUtf8;

// One U+FFFD for each longest beginning of a sequence that cannot be completed, and for each
// other stray byte, as the JSON library replaces when it writes a stored file.
TEST(ReplaceIllFormedUtf8, ReplacesEachIllFormedPartOnceAndKeepsTheRest)
{
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"kat", "kat"},
        {"\xc3\xa6" "ble \xf0\x9f\x98\x80 \xe2\x80\xa8", "\xc3\xa6" "ble \xf0\x9f\x98\x80 \xe2\x80\xa8"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
        {"\xff\xfekat", r + r + "kat"},
        {"Bl\xe5" "b\xe6r", "Bl" + r + "b" + r + "r"},
        // A lone surrogate, and a pair written unit by unit.
        {"\xed\xa0\x80x", r + r + r + "x"},
        {"\xed\xa0\xbd\xed\xb8\x80", r + r + r + r + r + r},
        // Cut short: at the end, before a letter, before another sequence.
        {"\xe2\x82", r},
        {"\xe2\x82" "A", r + "A"},
        {"\xf0\x9f\x98\xc3\xa6", r + "\xc3\xa6"},
        // An overlong form, beyond U+10FFFF, bytes that begin nothing.
        {"\xc0\xaf", r + r},
        {"\xf4\x90\x80\x80", r + r + r + r},
        {"\xf5\x80 \x80\xbf", r + r + " " + r + r},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(replaceIllFormedUtf8(text), expected);
        EXPECT_EQ(replaceIllFormedUtf8(expected), expected);
        EXPECT_EQ(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  nlohmann::json(expected).dump());
    }
}

} // namespace
