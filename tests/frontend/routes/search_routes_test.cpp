#include "src/frontend/routes/search_routes.h"

#include "src/util/base64.h"
#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {
namespace {

class SearchRoutesTest : public LocalApiTest {
protected:
    std::string encode(std::string_view text)
    {
        return util::base64UrlEncode(text);
    }
};

TEST_F(SearchRoutesTest, OfflineSearchAndArticle)
{
    installLocalApiDictionary("da");
    start(false);
    const std::string token = "eyJxdWVyeSI6Imh1cyIsInJlc3VsdE1ldGFEYXRhIjoiIiwidHlwZSI6Im9mZmxpbmUifQ";
    auto reply = nlohmann::json::parse(body("/search?query=hus&method-ids=da-1,da-2"));
    ASSERT_EQ(reply["result"]["token"], token) << reply;
    auto methods = reply["result"]["methods"];
    ASSERT_TRUE(methods.contains("da-1")) << reply;
    EXPECT_EQ(body("/search?query=hus&method-ids=da-1,da-2"),
              R"({"result":{"methods":{"da-1":")" + methods["da-1"].get<std::string>() + R"(","da-2":")" +
                  methods["da-2"].get<std::string>() + R"("},"token":")" + token + R"("}})");

    auto article = nlohmann::json::parse(
        body("/article?method-id=da-1&data=" + methods["da-1"].get<std::string>() + "&token=" + token));
    EXPECT_NE(article["result"]["html"].get<std::string>().find("<p>hus</p>"), std::string::npos) << article;

    EXPECT_EQ(body("/article?method-id=da-1&data=x&token=" + encode(R"({"query":"hus","resultMetaData":"","type":"other"})")),
              R"({"error":{"code":2700,"message":"Internal error"}})");
    EXPECT_EQ(body("/article?method-id=da-1&data=x&token=%25%25"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_EQ(body("/article"), R"({"error":{"code":42,"message":"Internal error"}})");
}

TEST_F(SearchRoutesTest, OnlineSearchHandsTheSessionTheSplitMethodIds)
{
    start();
    service.script("search", ServiceReply::result({{"exact", {{"m2", "b"}, {"m1", "a"}}}, {"resultMetadata", "meta"}}));
    EXPECT_EQ(body("/search?query=hus&method-ids=m1,m2"),
              R"({"result":{"methods":{"m1":"YQ","m2":"Yg"},"token":")" +
                  encode(R"({"query":"hus","resultMetaData":"meta","type":"varnel"})") + R"("}})");

    service.script("search", ServiceReply::result({{"exact", nlohmann::json::object()}, {"resultMetadata", ""}}));
    const std::pair<std::string, nlohmann::json> cases[] = {
        {"/search", {"", nlohmann::json::array()}},
        {"/search?query=a+b&method-ids=", {"a b", nlohmann::json::array()}},
        {"/search?method-ids=a,,b", {"", {"a", "", "b"}}},
        {"/search?method-ids=a,", {"", {"a", ""}}},
        {"/search?method-ids=,", {"", {"", ""}}},
        {"/search?method-ids=%20a", {"", {" a"}}},
    };
    for (const auto& [url, params] : cases) {
        auto reply = nlohmann::json::parse(body(url));
        EXPECT_EQ(reply["result"]["methods"], nlohmann::json::object()) << url;
        auto sent = service.requests("search").back().params;
        EXPECT_EQ(sent[0], params[0]) << url;
        EXPECT_EQ(sent[1], params[1]) << url;
    }

    service.script("search", ServiceReply::error(20001, "Ukendt ordbog"));
    EXPECT_EQ(body("/search?query=x"), R"({"error":{"code":2701,"message":"Ukendt ordbog"}})");
    service.script("search", ServiceReply::raw(503, "", "down"));
    EXPECT_EQ(body("/search?query=x"), R"({"error":{"code":42,"data":{"cause":"refused"},"message":"Internal error"}})");
}

// An asset missing from the downloaded dictionaries is the error reply (404 from the bridge)
// that an asset missing from the service is; an asset that is there keeps its answer.
TEST_F(SearchRoutesTest, AssetsComeFromTheSession)
{
    installLocalApiDictionary("da");
    start(false);
    auto asset = get("/assets/da/a.png");
    ASSERT_FALSE(asset.isError());
    EXPECT_EQ(asset.contentType(), "image/png");
    EXPECT_EQ(std::string(asset.body().begin(), asset.body().end()), "png");
    auto missingOffline = get("/assets/none.css");
    ASSERT_TRUE(missingOffline.isError());

    destroy();
    start();
    service.serve("/assets/css/article.css", "b{}", "text/css");
    auto online = get("/assets/css/article.css");
    ASSERT_FALSE(online.isError());
    EXPECT_EQ(online.contentType(), "text/css");
    auto missing = get("/assets/none.css");
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.errorMessage(), "Internal error");
    EXPECT_EQ(missingOffline.errorMessage(), missing.errorMessage());
}

// A downloaded dictionary's article asks for its assets under the folder of downloaded assets:
// the downloaded dictionaries answer them online too, and the service, hanging, is not asked.
TEST_F(SearchRoutesTest, AssetsUnderTheDownloadedFolderComeFromTheDownloadedDictionaries)
{
    installLocalApiDictionary("da");
    start();
    service.hold(std::string(FakeService::everything));
    const auto asked = service.requests().size();
    struct Case {
        std::string url;
        std::string contentType;
        std::string body;
    };
    for (const auto& [url, contentType, body] : std::vector<Case>{
             {"/assets/~downloaded/da/a.png", "image/png", "png"},
             {"/assets/~downloaded/da/a.png?v=2", "image/png", "png"},
         }) {
        auto asset = get(url);
        ASSERT_FALSE(asset.isError()) << url;
        EXPECT_EQ(asset.contentType(), contentType) << url;
        EXPECT_EQ(std::string(asset.body().begin(), asset.body().end()), body) << url;
    }
    // Not in the dictionary: the error reply, as offline.
    for (const char* url : {"/assets/~downloaded/da/b.png", "/assets/~downloaded/"}) {
        auto asset = get(url);
        ASSERT_TRUE(asset.isError()) << url;
        EXPECT_EQ(asset.errorMessage(), "Internal error") << url;
    }
    EXPECT_EQ(service.requests().size(), asked);
    service.release(std::string(FakeService::everything));
}

} // namespace
} // namespace vx7::testing
