#include "src/frontend/routes/suggestion_routes.h"

#include "src/util/base64.h"
#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {
namespace {

class SuggestionRoutesTest : public LocalApiTest {};

TEST_F(SuggestionRoutesTest, OnlineCompletionsAndSuggestions)
{
    start();
    service.script("wordSuggestions", ServiceReply::result({{{"word", "hus"}, {"methodIds", {"a"}}, {"type", "prefix"}},
                                                            {{"word", "hux"}, {"methodIds", {"b"}}, {"type", "fuzzy"}}}));
    EXPECT_EQ(body("/autocomplete?query=hu&method-ids=a,b"),
              R"({"result":{"completions":[{"type":"prefix","word":"hus"},{"type":"fuzzy","word":"hux"}]}})");
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"/autocomplete?query=hu&method-ids=a,b", {"hu", {"a", "b"}}},
        {"/autocomplete", {"", nlohmann::json::array()}},
        {"/autocomplete?query=+h&method-ids=a,", {" h", {"a", ""}}},
    };
    for (const auto& [url, params] : cases) {
        (void)body(url);
        auto sent = service.requests("wordSuggestions").back().params;
        EXPECT_EQ(sent[0], params[0]) << url;
        EXPECT_EQ(sent[1], params[1]) << url;
    }

    auto token = util::base64UrlEncode(R"({"query":"hus","resultMetaData":"meta","type":"varnel"})");
    EXPECT_EQ(body("/suggestions?method-id=m&token=" + token), R"({"result":{"suggestions":[]}})");
    service.script("getSuggestions", ServiceReply::result({{{"words", {"huse", "hus"}}}}));
    EXPECT_EQ(body("/suggestions?method-id=m&token=" + token), R"({"result":{"suggestions":["huse","hus"]}})");
    EXPECT_EQ(service.requests("getSuggestions").back().params[1], "meta");

    EXPECT_EQ(body("/suggestions?method-id=m&token=" + util::base64UrlEncode(R"({"query":"hus"})")),
              R"({"error":{"code":42,"message":"Internal error"}})");
    service.script("wordSuggestions", ServiceReply::error(20001, "Ukendt metode"));
    EXPECT_EQ(body("/autocomplete?query=hu"), R"({"error":{"code":2701,"message":"Ukendt metode"}})");
    service.script("getSuggestions", ServiceReply::error(20001, "Ukendt metode"));
    EXPECT_EQ(body("/suggestions?method-id=m&token=" + token), R"({"error":{"code":2701,"message":"Ukendt metode"}})");
}

TEST_F(SuggestionRoutesTest, OfflineCompletionsArePrefixes)
{
    installLocalApiDictionary("da");
    start(false);
    auto reply = nlohmann::json::parse(body("/autocomplete?query=hu&method-ids=da-1"));
    auto completions = reply["result"]["completions"];
    ASSERT_FALSE(completions.empty()) << reply;
    for (const auto& completion : completions) {
        EXPECT_EQ(completion["type"], "prefix");
        EXPECT_TRUE(completion["word"].get<std::string>().starts_with("hu"));
    }
    auto token = util::base64UrlEncode(R"({"query":"hux"})");
    auto suggestions = nlohmann::json::parse(body("/suggestions?method-id=da-1&token=" + token));
    EXPECT_TRUE(suggestions["result"]["suggestions"].is_array()) << suggestions;
    EXPECT_TRUE(service.requests("wordSuggestions").empty());
}

} // namespace
} // namespace vx7::testing
