/*
 * Tests the value types the updater reads from its manifest: Version parsing and ordering, hex
 * decoding, chunked SHA-256 with a stop, and parseManifest with the error text for each bad key.
 * The tests compare results or caught exception texts as strings, so one table can hold both
 * successes and failures.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "updater/hex.h"
#include "updater/manifest.h"
#include "updater/sha256.h"
#include "updater/version.h"
#include "tests/support/error_of.h"
#include "tests/support/hex.h"

namespace {

using vx7::updater::Version;

using vx7::testing::errorOf;

TEST(Version, ParsesTheTextFormWithTheSystemsRules)
{
    // Parsing follows stoul: surrounding blanks, a plus sign and trailing letters are accepted,
    // "-1" wraps to 4294967295, a fifth component is dropped, and fewer than four components or a
    // value above 32 bits throws.
    const struct {
        const char* text;
        std::string expected; // the text form, or the error
    } cases[] = {
        {"1.25.926.1057", "1.25.926.1057"},
        {"1.2.3.4.5", "1.2.3.4"},
        {" 1.+2.3x.4 ", "1.2.3.4"},
        {"1.2.3.-1", "1.2.3.4294967295"},
        {"1.2.3.4294967295", "1.2.3.4294967295"},
        {"1.2.3", "invalid stoul argument"},
        {"1..3.4", "invalid stoul argument"},
        {"", "invalid stoul argument"},
        {"a.b.c.d", "invalid stoul argument"},
        {"1.2.3.4294967296", "stoul argument out of range"},
        {"99999999999999999999.0.0.0", "stoul argument out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        auto error = errorOf([&] { result = Version(std::string_view(c.text)).toString(); });
        // The error text when one was thrown, the parsed text otherwise.
        EXPECT_EQ(error.empty() ? result : error, c.expected);
        // The text is ASCII, so widening each char gives the same characters for the char16_t
        // overload.
        std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        auto wideError = errorOf([&] { result = Version(std::u16string_view(wide)).toString(); });
        EXPECT_EQ(wideError.empty() ? result : wideError, c.expected);
    }
    EXPECT_EQ(Version(1, 2, 3, 4).toWString(), u"1.2.3.4");
}

TEST(Version, ComparesComponentsAsNumbers)
{
    // Components compare as numbers: 926 is less than 1000 even though "9" sorts after "1".
    EXPECT_LT(Version("1.25.926.1057"), Version("1.25.1000.0"));
    // The dropped fifth component leaves the two versions equal.
    EXPECT_EQ(Version("1.25.926.1057"), Version("1.25.926.1057.9"));
    // The first component decides before any later one is looked at.
    EXPECT_GT(Version("2.0.0.0"), Version("1.4294967295.0.0"));
}

TEST(HexDecode, DecodesPairsAndRefusesTheRest)
{
    // Upper- and lowercase hex digits both decode.
    EXPECT_EQ(vx7::updater::hexDecode("0aFF"), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_TRUE(vx7::updater::hexDecode("").empty());
    EXPECT_EQ(errorOf([] { vx7::updater::hexDecode("0g"); }), "Invalid hexadecimal character: g");
    EXPECT_EQ(errorOf([] { vx7::updater::hexDecode("abc"); }), "Hexadecimal string length must be modulo 2");
}

// The digest's bytes as hex text, to compare with the expected strings.
std::string hexOf(const vx7::updater::Digest& digest)
{
    return vx7::testing::toHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST(Sha256, HashesInChunksAndStopsOnRequest)
{
    std::vector<uint8_t> none;
    auto empty = vx7::updater::sha256(none, {});
    EXPECT_EQ(hexOf(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // More than one chunk of 65536 bytes.
    std::vector<uint8_t> many(200000, 'a');
    EXPECT_EQ(hexOf(vx7::updater::sha256(many, {})),
              "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
    std::stop_source stop;
    stop.request_stop();
    // A stop requested beforehand makes the hash throw instead of returning a digest.
    EXPECT_EQ(errorOf([&] { vx7::updater::sha256(many, stop.get_token()); }), "Operation cancelled");
}

TEST(Manifest, ReadsTheKeysInOrderWithTheirErrors)
{
    // 64 hex characters decode to 32 bytes.
    const auto checksum = std::string(64, 'a');
    // Size is cut toward zero (12.9 gives 12, -1.5 gives -1) and true reads as 1; a value outside
    // the int range, such as 2147483648 or 1e300, leaves the size empty without an error; 128
    // levels of nesting parse, while 129, including an object's own level plus 128 arrays, fail.
    const struct {
        std::string body;
        std::string expected; // the size read, or the error's end
    } cases[] = {
        {R"({"version":"1.2.3.4","url":"u","size":12,"checksum":")" + checksum + R"(","x":1})", "12"},
        {R"({"version":"1.2.3.4","url":"u","size":12.9,"checksum":""})", "12"},
        {R"({"version":"1.2.3.4","url":"u","size":-1.5,"checksum":""})", "-1"},
        {R"({"version":"1.2.3.4","url":"u","size":true,"checksum":""})", "1"},
        {R"({"version":"1.2.3.4","url":"u","size":2147483648,"checksum":""})", "none"},
        {R"({"version":"1.2.3.4","url":"u","size":-2147483649,"checksum":""})", "none"},
        {R"({"version":"1.2.3.4","url":"u","size":1e300,"checksum":""})", "none"},
        {R"({"url":"u","size":1,"checksum":""})", "type must be string, but is null"},
        {R"({"version":"1.2.3.4","url":"u","checksum":""})", "type must be number, but is null"},
        {R"({"version":"1.2.3.4","url":"u","size":"1","checksum":""})", "type must be number, but is string"},
        {R"({"version":"1.2.3","url":"u","size":1,"checksum":""})", "invalid stoul argument"},
        {R"({"version":"1.2.3.4","url":"u","size":1,"checksum":"abc"})", "Hexadecimal string length must be modulo 2"},
        {R"([1])", "cannot use operator[] with a string argument with array"},
        {R"({"version":)", "unexpected end of input; expected '[', '{', or a literal"},
        // Where and what, never the text it was reading.
        {R"({"version":"1.2.3.4","url":"https://x/a)" "\n" R"(b")", "parse error at byte 40: syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
        {R"({"version":"1.2.3.4","url":"https://secret)", "parse error at byte 43: syntax error while parsing value - invalid string: missing closing quote"},
        {std::string(128, '[') + std::string(128, ']'), "cannot use operator[] with a string argument with array"},
        {std::string(129, '[') + std::string(129, ']'), "syntax error: arrays and objects nested deeper than 128 levels"},
        {std::string(100000, '[') + std::string(100000, ']'), "syntax error: arrays and objects nested deeper than 128 levels"},
        {R"({"version":"1.2.3.4","x":)" + std::string(128, '['), "syntax error: arrays and objects nested deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string result;
        auto error = errorOf([&] {
            auto manifest = vx7::updater::parseManifest(c.body);
            // The size is optional; an empty one shows as "none".
            result = manifest.size ? std::to_string(*manifest.size) : "none";
        });
        if (error.empty()) {
            EXPECT_EQ(result, c.expected);
        } else {
            // Only the end of the error text must match; the whole text is printed on failure.
            EXPECT_TRUE(error.ends_with(c.expected)) << error;
        }
    }
}

} // namespace
