/*
 * Checks SearchResults as a holder of one token and a map from method id to text. The constructor
 * keeps the token as given, even an empty one. addMethod overwrites the text of an id that is
 * already present. The map iterates in byte order of ids. hasMethod accepts both std::string and
 * std::string_view and matches only whole ids.
 */
#include "src/app/session/search_results.h"

#include <gtest/gtest.h>

namespace {

using vx7::app::session::SearchResults;

TEST(SearchResults, AnEmptyTokenAndNoMethods)
{
    SearchResults results{std::string_view()};
    EXPECT_EQ(results.token(), "");
    EXPECT_TRUE(results.methods().empty());
}

TEST(SearchResults, AddingAMethodAgainReplacesItsText)
{
    SearchResults results("token");
    results.addMethod("m", "first");
    results.addMethod("m", "second");
    ASSERT_EQ(results.methods().size(), 1u);
    EXPECT_EQ(results.methods().at("m"), "second");

    results.addMethod("", "");
    EXPECT_EQ(results.methods().at(""), "");
    EXPECT_EQ(results.token(), "token");
}

TEST(SearchResults, MethodsComeOutInByteOrder)
{
    SearchResults results("t");
    for (std::string_view id : {"y", "Y", "xy", "x"}) {
        results.addMethod(id, "text");
    }
    std::vector<std::string> ids;
    for (const auto& [id, text] : results.methods()) {
        ids.push_back(id);
    }
    // Byte order puts upper-case "Y" before every lower-case id, and the prefix "x" before "xy".
    EXPECT_EQ(ids, (std::vector<std::string>{"Y", "x", "xy", "y"}));
}

TEST(SearchResults, HasMethodMatchesTheWholeIdExactly)
{
    SearchResults results("t");
    results.addMethod("X", "a");
    results.addMethod("xy", "b");
    EXPECT_FALSE(results.hasMethod(std::string("x")));
    EXPECT_FALSE(results.hasMethod(std::string_view("x")));
    results.addMethod("x", "c");
    EXPECT_TRUE(results.hasMethod(std::string("x")));
    EXPECT_TRUE(results.hasMethod(std::string_view("x")));
}

} // namespace
