/*
 * Tests parseJson, which builds the same nlohmann::json document as the library's parser but
 * refuses nesting past jsonNestingLimit, can ignore text after the first value, and reports errors
 * by byte position and kind without quoting the input. It also tests jsonInteger<T>, which reads
 * only integers or booleans that fit T and throws type_error 302 for anything else, and
 * jsonLow32Bits, which keeps the low 32 bits of any integer as a signed value. The helpers build
 * bracket nests of a chosen depth and turn jsonInteger's type_error into an empty optional.
 */
#include "src/util/json_input.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace vx7::util;
using nlohmann::json;

std::string nested(std::size_t depth, std::string_view inner = "1")
{
    // nested(3) gives [[[1]]], and an empty inner, as in the 200000 case, gives only brackets.
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ParseJson, AcceptsNestingUpToTheLimitAndRefusesDeeper)
{
    // Exactly the limit is accepted, both for arrays and for objects with one member at each
    // level.
    EXPECT_EQ(parseJson(nested(jsonNestingLimit)).dump(), nested(jsonNestingLimit));
    auto objects = std::string();
    for (std::size_t i = 0; i < jsonNestingLimit; ++i) {
        objects += R"({"a":)";
    }
    objects += "null" + std::string(jsonNestingLimit, '}');
    EXPECT_EQ(parseJson(objects).dump(), objects);

    // One past the limit, far past it, a deep run with nothing inside, and an outer object around
    // a nest at the limit all fail, so the outer object counts as one more level.
    for (const auto& text : {nested(jsonNestingLimit + 1), nested(10'000), nested(200'000, ""),
                             R"({"result":)" + nested(jsonNestingLimit) + "}"}) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const json::parse_error& error) {
            EXPECT_EQ(error.id, 101);
            // The message states the limit as 128 levels.
            EXPECT_NE(std::string(error.what()).find("nested deeper than 128 levels"), std::string::npos);
        }
    }
}

TEST(ParseJson, BuildsTheSameDocumentAsTheLibrary)
{
    // Mixes the largest unsigned 64-bit integer, a negative, a float, a unicode escape, booleans,
    // null and empty containers, all checked against json::parse.
    const char* text = R"({"b":[1,-2,18446744073709551615,2.5,"x\u00e6",true,null,{}],"a":{"c":[[]]}})";
    EXPECT_EQ(parseJson(text), json::parse(text));
    EXPECT_EQ(parseJson("  7 "), json(7));
    // A surrogate pair escape becomes one four-byte UTF-8 character.
    EXPECT_EQ(parseJson(R"("\ud834\udd1e")"), json("\xf0\x9d\x84\x9e"));
    // A repeated member keeps its last value, as the library's own parser does.
    EXPECT_EQ(parseJson(R"({"a":1,"a":[2]})"), json::parse(R"({"a":[2]})"));
}

TEST(ParseJson, RefusesWhatTheLibraryRefuses)
{
    // Empty input, an unclosed object, a trailing comma, a missing colon, a comment, a cut-off
    // literal, two values and an invalid UTF-8 byte in a string are all refused.
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "// x\n1", "nul", "1 2", "\"\xff\""}) {
        EXPECT_THROW(parseJson(text), json::parse_error) << text;
    }
    // A number too large for a double is out_of_range, not parse_error.
    EXPECT_THROW(parseJson("1e999"), json::out_of_range);
}

// The message is logged: it tells where and what, never the text that was read.
TEST(ParseJson, AnErrorNamesItsPlaceAndKindButNotTheText)
{
    // SECRET sits where a message that quoted the input would show it, and 9999 plays the same
    // part in the overflowing number.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"token":"tok-SECRET)", "parse error at byte 21: syntax error while parsing value - invalid string: "
                                    "missing closing quote"},
        {"{\"a\":\"SECRET\n\"}", "parse error at byte 13: syntax error while parsing value - invalid string: "
                                   "control character U+000A (LF) must be escaped to \\u000A or \\n"},
        {R"({"a":SECRET})", "parse error at byte 6: syntax error while parsing value - invalid literal"},
        {R"({"a":1} "SECRET)", "parse error at byte 16: syntax error while parsing value - invalid string: "
                               "missing closing quote; expected end of input"},
        {R"({"a" "SECRET"})", "parse error at byte 13: syntax error while parsing object separator - unexpected "
                              "string literal; expected ':'"},
        {"1e9999999999", "number overflow at byte 12"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseJson(text);
            ADD_FAILURE() << text;
        } catch (const json::exception& error) {
            std::string what = error.what();
            // ends_with lets the library's own prefix come before the expected text.
            EXPECT_TRUE(what.ends_with(message)) << what;
            EXPECT_EQ(what.find("SECRET"), std::string::npos) << what;
            EXPECT_EQ(what.find("9999"), std::string::npos) << what;
        }
    }
}

TEST(ParseJson, TakesTheFirstValueWhenTheRestIsIgnored)
{
    // With JsonTail::Ignored the CRLF and garbage after the first value are skipped; without it,
    // text after the value is an error, while blanks alone are fine.
    EXPECT_EQ(parseJson("{\"a\":1}\r\ngarbage", JsonTail::Ignored), json::parse(R"({"a":1})"));
    EXPECT_THROW(parseJson("{\"a\":1} x"), json::parse_error);
    // Ignoring the tail does not lift the depth limit.
    EXPECT_THROW(parseJson(nested(jsonNestingLimit + 1) + " tail", JsonTail::Ignored), json::parse_error);
}

// The value, or nothing when reading it is the type error.
template <typename T>
std::optional<T> readAs(const json& value)
{
    // Only type_error becomes empty, so any other exception still fails the test.
    try {
        return jsonInteger<T>(value);
    } catch (const json::type_error&) {
        return std::nullopt;
    }
}

TEST(JsonInteger, ReadsIntegersOfTheTargetRangeOnly)
{
    using std::nullopt;
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* text;
        std::optional<int> asInt;
        std::optional<std::int64_t> asInt64;
        std::optional<std::uint32_t> asUint32;
    };
    // Booleans read as 1 or 0, negatives never fit uint32_t, and every float, even 7.0, is
    // refused, as are strings, null and arrays. 18446744073709551615 is too large even for
    // int64_t.
    const Case cases[] = {
        {"7", 7, 7, 7u},
        {"-7", -7, -7, nullopt},
        {"true", 1, 1, 1u},
        {"false", 0, 0, 0u},
        {"2147483647", 2147483647, 2147483647, 2147483647u},
        {"-2147483648", std::numeric_limits<int>::min(), -2147483648LL, nullopt},
        {"2147483648", nullopt, 2147483648LL, 2147483648u},
        {"4294967296", nullopt, 4294967296LL, nullopt},
        {"9223372036854775807", nullopt, int64Max, nullopt},
        {"-9223372036854775808", nullopt, int64Min, nullopt},
        {"18446744073709551615", nullopt, nullopt, nullopt},
        {"7.0", nullopt, nullopt, nullopt},
        {"7.9", nullopt, nullopt, nullopt},
        {"1e300", nullopt, nullopt, nullopt},
        {"-1e300", nullopt, nullopt, nullopt},
        {"99999999999999999999", nullopt, nullopt, nullopt},
        {"\"7\"", nullopt, nullopt, nullopt},
        {"null", nullopt, nullopt, nullopt},
        {"[7]", nullopt, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = json::parse(c.text);
        EXPECT_EQ(readAs<int>(value), c.asInt);
        EXPECT_EQ(readAs<std::int64_t>(value), c.asInt64);
        EXPECT_EQ(readAs<std::uint32_t>(value), c.asUint32);
    }
}

TEST(JsonInteger, NamesTheWrongTypeInItsError)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"\"7\"", "[json.exception.type_error.302] type must be number, but is string"},
        {"null", "[json.exception.type_error.302] type must be number, but is null"},
        {"1e300", "[json.exception.type_error.302] type must be integer, but is number"},
        {"4294967296", "[json.exception.type_error.302] integer out of range: 4294967296"},
    };
    for (const auto& c : cases) {
        try {
            jsonInteger<int>(json::parse(c.text));
            ADD_FAILURE() << c.text;
        } catch (const json::type_error& error) {
            // Every refusal uses id 302: a non-number names its type, a float is called number
            // rather than integer, and an integer out of range quotes its value.
            EXPECT_EQ(error.id, 302);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(JsonLow32Bits, CutsIntegersAndRefusesFloats)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // The value is taken modulo 2^32 and read as signed: 4294967297 = 2^32 + 1 gives 1, 4294967295
    // gives -1, and -4294967297 gives 2^32 - 1, which reads as -1.
    const Case cases[] = {
        {"-32601", -32601}, {"4294967297", 1}, {"4294967295", -1}, {"-4294967297", -1},
        {"18446744073709551615", -1}, {"true", 1}, {"false", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonLow32Bits(json::parse(c.text)), c.value) << c.text;
    }
    // Even -0.0 is refused, because any float is a type_error, as are strings, null and objects.
    for (const char* text : {"1.5", "1e300", "-0.0", "\"1\"", "null", "{}"}) {
        EXPECT_THROW(jsonLow32Bits(json::parse(text)), json::type_error) << text;
    }
}

} // namespace
