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

// While the service is slow the page asks the downloaded dictionaries, online too ("fallback"),
// as it does offline ("downloaded"); what follows from such a search (its spelling suggestions
// and article) stays with them.
TEST_F(SuggestionRoutesTest, TheDownloadedDictionariesAnswerWhenAskedWhileOnline)
{
    installLocalApiDictionary("da");
    start();
    for (const std::string source : {"downloaded", "fallback"}) {
        auto completions =
            nlohmann::json::parse(body("/autocomplete?query=hu&method-ids=da-1&source=" + source));
        ASSERT_FALSE(completions["result"]["completions"].empty()) << completions;
        EXPECT_EQ(completions["result"]["completions"][0]["type"], "prefix");

        auto search = nlohmann::json::parse(body("/search?query=hus&method-ids=da-1&source=" + source));
        const auto token = search["result"]["token"].get<std::string>();
        const auto decoded = util::base64UrlDecode(token);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), R"({"query":"hus","resultMetaData":"","type":"offline"})");
        ASSERT_TRUE(search["result"]["methods"].contains("da-1")) << search;
        auto article = nlohmann::json::parse(body("/article?method-id=da-1&data=" +
                                                  search["result"]["methods"]["da-1"].get<std::string>() +
                                                  "&token=" + token));
        EXPECT_NE(article["result"]["html"].get<std::string>().find("<p>hus</p>"), std::string::npos) << article;
        auto suggestions = nlohmann::json::parse(body("/suggestions?method-id=da-1&token=" + token));
        EXPECT_TRUE(suggestions["result"]["suggestions"].is_array()) << suggestions;
    }

    for (const char* name : {"wordSuggestions", "search", "getSuggestions", "/da/vx7/search"}) {
        EXPECT_TRUE(service.requests(name).empty()) << name;
    }
    // Anything else leaves the choice to the online state.
    (void)body("/autocomplete?query=hu&method-ids=da-1&source=service");
    EXPECT_EQ(service.requests("wordSuggestions").size(), 1u);
}

} // namespace
} // namespace vx7::testing
