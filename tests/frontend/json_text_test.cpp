/*
 * Tests JsonText, which builds JSON text piece by piece, against nlohmann's compact dump. Each
 * string must come out exactly as dump writes it, or throw runtime_error where dump throws on
 * invalid UTF-8. A second test builds an object from raw, key, separate and string calls and reads
 * the result with take.
 */
#include "src/frontend/json_text.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vx7::testing {
namespace {

using frontend::JsonText;
using namespace std::string_literals;

// Every string is written as the compact dump writes it, and refused where the dump refuses it.
TEST(JsonText, StringsAsTheDumpWritesThem)
{
    // After the invalid UTF-8 forms, the tail cases place a quote, a backslash, a control byte, a
    // multibyte character or DEL at and past eight plain bytes.
    const std::string cases[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "controls \0 \x01 \x1f \b \f \n \r \t and DEL \x7f"s,
        "\xC3\xA6\xC3\xB8\xC3\xA5 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
        "\xFF",
        "lone continuation \x80",
        "cut \xC3",
        "overlong \xC0\xAF",
        "overlong \xE0\x80\xAF",
        "surrogate \xED\xA0\x80",
        "beyond \xF4\x90\x80\x80",
        "lead \xF5\x80\x80\x80",
        "bad second \xE2\x28\xA1",
        "bad third \xF0\x9F\x28\x80",
        // Long and short plain stretches, each kind of byte that needs care at and past eight.
        "a plain text that runs over several words",
        "12345678\"",
        "1234567\\",
        "123456789abcdef\x1f",
        "123456789abcdefgh\xC3\xA6 after",
        "12345678123456781234567\x7f",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        std::string expected;
        bool refused = false;
        try {
            // dump throws on invalid UTF-8 under its default error handling, which marks the cases
            // JsonText must refuse.
            expected = nlohmann::json(text).dump();
        } catch (const nlohmann::json::exception&) {
            refused = true;
        }
        JsonText json;
        if (refused) {
            EXPECT_THROW(json.string(text), std::runtime_error);
        } else {
            EXPECT_EQ(json.string(text).text(), expected);
        }
    }
}

TEST(JsonText, MembersAndElements)
{
    JsonText json;
    json.raw('{').key("a").raw('[');
    bool first = true;
    for (const char* item : {"x", "y\n"}) {
        // The expected text has a comma only between the two elements, so separate writes it only
        // once the flag it is given is cleared.
        json.separate(first).string(item);
    }
    // key escapes its text and adds the colon, as "b\"" shows.
    json.raw("],").key("b\"").raw("true}");
    EXPECT_EQ(json.take(), R"({"a":["x","y\n"],"b\"":true})");
}

} // namespace
} // namespace vx7::testing
