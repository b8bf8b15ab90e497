#include "src/util/json_input.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace vx7::util;
using nlohmann::json;

std::string nested(std::size_t depth, std::string_view inner = "1")
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(ParseJson, AcceptsNestingUpToTheLimitAndRefusesDeeper)
{
    EXPECT_EQ(parseJson(nested(jsonNestingLimit)).dump(), nested(jsonNestingLimit));
    auto objects = std::string();
    for (std::size_t i = 0; i < jsonNestingLimit; ++i) {
        objects += R"({"a":)";
    }
    objects += "null" + std::string(jsonNestingLimit, '}');
    EXPECT_EQ(parseJson(objects).dump(), objects);

    for (const auto& text : {nested(jsonNestingLimit + 1), nested(10'000), nested(200'000, ""),
                             R"({"result":)" + nested(jsonNestingLimit) + "}"}) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted " << text.size() << " bytes";
        } catch (const json::parse_error& error) {
            EXPECT_EQ(error.id, 101);
            EXPECT_NE(std::string(error.what()).find("nested deeper than 128 levels"), std::string::npos);
        }
    }
}

TEST(ParseJson, BuildsTheSameDocumentAsTheLibrary)
{
    const char* text = R"({"b":[1,-2,18446744073709551615,2.5,"x\u00e6",true,null,{}],"a":{"c":[[]]}})";
    EXPECT_EQ(parseJson(text), json::parse(text));
    EXPECT_EQ(parseJson("  7 "), json(7));
    EXPECT_EQ(parseJson(R"("\ud834\udd1e")"), json("\xf0\x9d\x84\x9e"));
    // A repeated member keeps its last value, as the library's own parser does.
    EXPECT_EQ(parseJson(R"({"a":1,"a":[2]})"), json::parse(R"({"a":[2]})"));
}

TEST(ParseJson, RefusesWhatTheLibraryRefuses)
{
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "// x\n1", "nul", "1 2", "\"\xff\""}) {
        EXPECT_THROW(parseJson(text), json::parse_error) << text;
    }
    EXPECT_THROW(parseJson("1e999"), json::out_of_range);
}

TEST(ParseJson, TakesTheFirstValueWhenTheRestIsIgnored)
{
    EXPECT_EQ(parseJson("{\"a\":1}\r\ngarbage", JsonTail::Ignored), json::parse(R"({"a":1})"));
    EXPECT_THROW(parseJson("{\"a\":1} x"), json::parse_error);
    EXPECT_THROW(parseJson(nested(jsonNestingLimit + 1) + " tail", JsonTail::Ignored), json::parse_error);
}

TEST(JsonInteger, ReadsIntegersOfTheTargetRangeOnly)
{
    struct Case {
        const char* text;
        bool asInt;
        int intValue;
        bool asInt64;
        std::int64_t int64Value;
        bool asUint32;
    };
    const Case cases[] = {
        {"7", true, 7, true, 7, true},
        {"-7", true, -7, true, -7, false},
        {"true", true, 1, true, 1, true},
        {"false", true, 0, true, 0, true},
        {"2147483647", true, 2147483647, true, 2147483647, true},
        {"-2147483648", true, std::numeric_limits<int>::min(), true, -2147483648LL, false},
        {"2147483648", false, 0, true, 2147483648LL, true},
        {"4294967296", false, 0, true, 4294967296LL, false},
        {"9223372036854775807", false, 0, true, std::numeric_limits<std::int64_t>::max(), false},
        {"-9223372036854775808", false, 0, true, std::numeric_limits<std::int64_t>::min(), false},
        {"18446744073709551615", false, 0, false, 0, false},
        {"7.0", false, 0, false, 0, false},
        {"7.9", false, 0, false, 0, false},
        {"1e300", false, 0, false, 0, false},
        {"-1e300", false, 0, false, 0, false},
        {"99999999999999999999", false, 0, false, 0, false},
        {"\"7\"", false, 0, false, 0, false},
        {"null", false, 0, false, 0, false},
        {"[7]", false, 0, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = json::parse(c.text);
        if (c.asInt) {
            EXPECT_EQ(jsonInteger<int>(value), c.intValue);
        } else {
            EXPECT_THROW(jsonInteger<int>(value), json::type_error);
        }
        if (c.asInt64) {
            EXPECT_EQ(jsonInteger<std::int64_t>(value), c.int64Value);
        } else {
            EXPECT_THROW(jsonInteger<std::int64_t>(value), json::type_error);
        }
        EXPECT_EQ(static_cast<bool>([&] {
                      try {
                          jsonInteger<std::uint32_t>(value);
                          return true;
                      } catch (const json::type_error&) {
                          return false;
                      }
                  }()),
                  c.asUint32);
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
    const Case cases[] = {
        {"-32601", -32601}, {"4294967297", 1}, {"4294967295", -1}, {"-4294967297", -1},
        {"18446744073709551615", -1}, {"true", 1}, {"false", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonLow32Bits(json::parse(c.text)), c.value) << c.text;
    }
    for (const char* text : {"1.5", "1e300", "-0.0", "\"1\"", "null", "{}"}) {
        EXPECT_THROW(jsonLow32Bits(json::parse(text)), json::type_error) << text;
    }
}

} // namespace
