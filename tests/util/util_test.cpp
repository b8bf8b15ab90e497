#include "src/util/util.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vx7::util;

std::vector<uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesBothAlphabets)
{
    EXPECT_EQ(base64Encode(bytes("abc")), "YWJj");
    EXPECT_EQ(base64Encode(bytes("a")), "YQ==");
    EXPECT_EQ(base64Encode(bytes("ab")), "YWI=");
    EXPECT_EQ(base64Encode({}), "");
    EXPECT_EQ(base64UrlEncode("a"), "YQ");
    EXPECT_EQ(base64UrlEncode("ab"), "YWI");
    EXPECT_EQ(base64Encode(std::vector<uint8_t>{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
}

TEST(Base64, DecodesLikeTheEncoderAndRejectsForeignCharacters)
{
    struct Case {
        std::string_view text;
        std::vector<uint8_t> standard;
        std::vector<uint8_t> url;
    };
    const Case cases[] = {
        {"YQ==", bytes("a"), bytes("a")},
        {"YQ", bytes("a"), bytes("a")},
        {"YQ=garbage!", bytes("a"), bytes("a")},
        {"YWJj", bytes("abc"), bytes("abc")},
        {"YWI", bytes("ab"), bytes("ab")},
        {"Y=", {}, {}},
        {" YQ==", {}, {}},
        {"YQ\n", {}, {}},
        {"", {}, {}},
        {"+/8=", {0xfb, 0xff}, {}},
        {"-_8", {}, {0xfb, 0xff}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text), c.standard) << c.text;
        EXPECT_EQ(base64UrlDecode(c.text), c.url) << c.text;
    }
}

TEST(StringHelpers, TrimSplitReplaceAll)
{
    std::string text = " \tword\r\n";
    auto trimmed = trim(text);
    EXPECT_EQ(trimmed, "word");
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_TRUE(trim(" \f\v\t ").empty());
    EXPECT_TRUE(trim("").empty());

    EXPECT_EQ(split("a,b,", ','), (std::vector<std::string_view>{"a", "b", ""}));
    EXPECT_EQ(split(",a,,b", ','), (std::vector<std::string_view>{"", "a", "", "b"}));
    EXPECT_TRUE(split("", ',').empty());
    EXPECT_EQ(split("abc", ','), (std::vector<std::string_view>{"abc"}));
    std::string args("x\0y", 3);
    EXPECT_EQ(split(args, '\0'), (std::vector<std::string_view>{"x", "y"}));

    EXPECT_EQ(replaceAll("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(replaceAll("abc", "x", "y"), "abc");
    EXPECT_EQ(replaceAll("a-b-c", "-", "--"), "a--b--c");
}

TEST(StringHelpers, UrlEncodeKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(urlEncode("æ"), "%C3%A6");
    EXPECT_EQ(urlEncode("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(urlEncode(" +&=/?"), "%20%2B%26%3D%2F%3F");
}

TEST(ReadFile, ReadsWholeFilesAndReportsMissingOnes)
{
    vx7::testing::TempDir dir;
    std::string content(5000, 'x');
    content[4999] = 'y';
    std::ofstream(dir.path() / "big") << content;
    std::ofstream(dir.path() / "empty");

    auto big = readFile(dir.path() / "big");
    ASSERT_TRUE(big);
    EXPECT_EQ(std::string(big->begin(), big->end()), content);

    auto empty = readFile(dir.path() / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    vx7::testing::LogCapture log;
    EXPECT_FALSE(readFile(dir.path() / "missing"));
    EXPECT_FALSE(readFile(dir.path())); // a folder cannot be read as a file
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "error: Failed to open file: '" + (dir.path() / "missing").string()
                            + "' with message: 'No such file or directory'");
}

} // namespace
