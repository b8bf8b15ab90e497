/*
 * Checks the content calls of a Varnel client against the fixture's scripted service: search,
 * suggestions, offline dictionaries, the package, offline logs, support requests, articles and
 * assets. JSON-RPC calls go out as JSON bodies whose parameters the tests compare, while articles
 * and assets are plain GETs whose exact targets and headers are checked. Service errors become
 * Error values, and asset paths are screened before any request is made. The last test holds one
 * reply to show a second call completing while the first waits.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/app/varnel/varnel_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using nlohmann::json;
using vx7::app::varnel::Error;
using vx7::testing::LogCapture;
using vx7::testing::ServiceReply;
using Strings = std::vector<std::string>;

class VarnelContent : public vx7::testing::VarnelFixture {
protected:
    // The one request the service received, checked for its endpoint.
    vx7::testing::ServiceRequest onlyRequest(std::string_view path)
    {
        auto requests = service.requests();
        // These checks are EXPECT rather than ASSERT, so a wrong count is reported but the last
        // request is still returned for the caller's checks.
        EXPECT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.back().path, path);
        return requests.back();
    }
};

TEST_F(VarnelContent, SearchSendsWordMethodIdsAndAnEmptyObject)
{
    // The reply lists m2 before m1, yet the result comes sorted by method id, while the request
    // keeps the caller's order.
    service.script("search", ServiceReply::result(json::parse(R"({"exact": {"m2": "two", "m1": "one"},
                                                                   "resultMetadata": "meta"})")));
    auto result = run(varnel.search("hus og have", {"m2", "m1"}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exact(), (std::vector<std::pair<std::string, std::string>>{{"m1", "one"}, {"m2", "two"}}));
    EXPECT_EQ(result->resultMetadata(), "meta");
    EXPECT_EQ(onlyRequest("/da/api/v1/search").body,
              R"({"id":1,"jsonrpc":"2.0","method":"search","params":["hus og have",["m2","m1"],{}]})");
}

TEST_F(VarnelContent, SearchWithoutMethodIdsStillSendsTheEmptyObject)
{
    run(varnel.search("hus", {}));
    // With no method ids the second parameter is an empty array, and the trailing empty object is
    // still sent.
    EXPECT_EQ(onlyRequest("/da/api/v1/search").params, json::parse(R"(["hus", [], {}])"));
}

TEST_F(VarnelContent, WordSuggestionsAndSpellingSuggestions)
{
    service.script("wordSuggestions",
                   ServiceReply::result(json::parse(R"([{"word": "huse", "methodIds": ["m1"], "type": "exact"}])")));
    auto words = run(varnel.wordSuggestions("hus", {"m1"}));
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->suggestions().size(), 1u);
    EXPECT_EQ(words->suggestions()[0].word(), "huse");
    EXPECT_EQ(words->suggestions()[0].type(), "exact");

    service.script("getSuggestions", ServiceReply::result(json::parse(R"([{"words": ["hus", "hat"]}])")));
    auto spelling = run(varnel.getSuggestions("m1", "meta"));
    ASSERT_TRUE(spelling.has_value());
    EXPECT_EQ(spelling->words(), (Strings{"hus", "hat"}));

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Word suggestions use the same parameter shape as search: the word, the method ids and an
    // empty object.
    EXPECT_EQ(requests[0].params, json::parse(R"(["hus", ["m1"], {}])"));
    EXPECT_EQ(requests[1].path, "/da/api/v1/search");
    // Spelling suggestions also go to the search endpoint, with the single method id wrapped in an
    // array and the metadata after it.
    EXPECT_EQ(requests[1].params, json::parse(R"([["m1"], "meta"])"));
}

TEST_F(VarnelContent, DictionariesForOfflineUse)
{
    // addDictionary returns the address the file is served at, which the listing must report
    // unchanged.
    auto url = service.addDictionary("ddo", 3, "database bytes", true);
    auto dictionaries = run(varnel.getDictionaries());
    ASSERT_TRUE(dictionaries.has_value());
    ASSERT_EQ(dictionaries->size(), 1u);
    const auto& dictionary = dictionaries->at("ddo");
    EXPECT_EQ(dictionary.url(), url);
    EXPECT_EQ(dictionary.revision(), 3);
    EXPECT_TRUE(dictionary.autoDownload());
    // The offline listing takes no parameters.
    EXPECT_EQ(onlyRequest("/da/api/v1/offline").params, json::array());

    // The listed address serves the file.
    vx7::platform::HttpRequest download(std::string(dictionary.url()), "GET");
    // The download goes straight through the platform's HTTP layer, not through Varnel.
    auto file = run(vx7::platform::sendHttpRequest(download));
    EXPECT_EQ(file.statusCode(), 200);
    EXPECT_EQ(std::string(file.data().begin(), file.data().end()), "database bytes");

    service.script("getDictionaries", ServiceReply::result(json::array()));
    // An array where the map of dictionaries is expected throws json::type_error instead of giving
    // an error value.
    EXPECT_THROW(run(varnel.getDictionaries()), json::type_error);
}

TEST_F(VarnelContent, PackageIsAlwaysAskedForInDanish)
{
    service.script("getPackage", ServiceReply::result(json::parse(R"([{"title": "p", "directions": [
        {"title": "Dansk", "methods": [{"methodId": "m1", "dictionaryId": "d1"}]}]}])")));
    auto package = run(varnel.getPackage());
    ASSERT_TRUE(package.has_value());
    ASSERT_EQ(package->size(), 1u);
    EXPECT_EQ((*package)[0].directions()[0].methods()[0].methodId(), "m1");
    // The package endpoint sits under the vx7 path and always takes "da" as its only parameter.
    EXPECT_EQ(onlyRequest("/da/api/vx7/v1/package").params, json::array({"da"}));
}

TEST_F(VarnelContent, TheOfflineLogIsAcceptedOnlyByAResultOfTrue)
{
    json log = {{"searches", {{{"query", "hus"}, {"time", 1700000000}}}}};
    struct Case {
        json result;
        bool accepted;
    };
    // Only the JSON value true counts as accepted; false, null, the string "true" and the number 1
    // all read as not accepted.
    for (const auto& [result, accepted] : {Case{true, true}, Case{false, false}, Case{nullptr, false},
                                           Case{"true", false}, Case{1, false}}) {
        service.script("submitOfflineLog", ServiceReply::result(result));
        EXPECT_EQ(run(varnel.submitOfflineLog(log)), accepted) << result;
    }
}

TEST_F(VarnelContent, SupportRequestSucceedsWhateverItsResult)
{
    json log = {{"searches", {{{"query", "hus"}, {"time", 1700000000}}}}};
    // With no reply scripted, the call still returns true.
    EXPECT_EQ(run(varnel.submitOfflineLog(log)), true);

    EXPECT_EQ(run(varnel.requestSupport("Jane", "j@example.org", "Help", "It broke", {})), true);
    service.script("requestSupport", ServiceReply::result(nullptr));
    // A null result still counts as success, and the attachments go as an object from file name to
    // content.
    EXPECT_EQ(run(varnel.requestSupport("Jane", "j@example.org", "Help", "Logs", {{"vx7.log", "bG9n"}})), true);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/da/api/v1/offline");
    EXPECT_EQ(requests[0].params, json::array({log}));
    EXPECT_EQ(requests[1].path, "/da/api/vx7/v1/support");
    // The support parameters start with supportRequestTag, then name, email, subject and message,
    // and end with the attachments, here empty.
    EXPECT_EQ(requests[1].params,
              json::array({vx7::app::varnel::supportRequestTag, "Jane", "j@example.org", "Help", "It broke",
                           json::object()}));
    EXPECT_EQ(requests[2].params[5], json({{"vx7.log", "bG9n"}}));

    // A JSON-RPC error makes the call an Error value carrying the service's code.
    service.script("submitOfflineLog", ServiceReply::error(20001, "Too late"));
    auto refused = run(varnel.submitOfflineLog(log));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), 20001);
}

TEST_F(VarnelContent, ArticlesAreFetchedWithEveryArgumentPercentEncoded)
{
    service.addArticle("to & fra", "m/1", "<p>article</p>");
    LogCapture log;
    // Each argument is percent-encoded on its own: space as %20, "&" as %26, "/" as %2F, "=" as
    // %3D and "+" as %2B, so none of them can split the query.
    auto article = run(varnel.fetchSearchResult("to & fra", "m/1", "a=b+c"));
    ASSERT_TRUE(article.has_value());
    EXPECT_EQ(std::string(article->begin(), article->end()), "<p>article</p>");
    auto request = onlyRequest("/da/vx7/search");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/da/vx7/search?word=to%20%26%20fra&methodId=m%2F1&resultMetadata=a%3Db%2Bc");
    // A plain GET carries no Content-Type header.
    EXPECT_EQ(request.header("Content-Type"), "");

    // An unknown article gives a 404, returned as a Network error whose message is the reason
    // phrase.
    auto missing = run(varnel.fetchSearchResult("ukendt", "m1", ""));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().category(), Error::Network);
    EXPECT_EQ(missing.error().code(), 404);
    EXPECT_EQ(missing.error().message(), "Not Found");
    // Unlike failed assets, article fetches log nothing, neither the success nor the 404.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VarnelContent, AssetsAreFetchedBesideTheLanguagePath)
{
    service.serve("/assets/img/flag.png", "PNG bytes", "image/png");
    auto asset = run(varnel.fetchAsset("/assets/img/flag.png"));
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->contentType(), "image/png");
    EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "PNG bytes");
    // Calls reach /da/api/..., so the API base ends in /da, and /da/../assets/img/flag.png
    // resolves to /assets/img/flag.png on the service.
    EXPECT_EQ(platform->requests().back().url, service.apiUrl() + "/../assets/img/flag.png");
    onlyRequest("/assets/img/flag.png");

    service.serve("/assets/empty.css", "", "text/css");
    auto empty = run(varnel.fetchAsset("/assets/empty.css"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->contentType(), "text/css");
    // An empty body is still a success, carrying the served content type.
    EXPECT_TRUE(empty->data().empty());
}

TEST_F(VarnelContent, AnAssetsQueryGoesOutAsItIs)
{
    service.serve("/assets/img/flag.png", "PNG bytes", "image/png");
    // The query is appended unchanged: a lone "?", several parameters, a "../" inside it and an
    // existing percent escape are neither re-encoded nor refused.
    for (std::string query : {"?v=1", "?", "?a=1&b=2", "?back=../x", "?name=%C3%A6"}) {
        auto asset = run(varnel.fetchAsset("/assets/img/flag.png" + query));
        ASSERT_TRUE(asset.has_value()) << query;
        EXPECT_EQ(std::string(asset->data().begin(), asset->data().end()), "PNG bytes");
        EXPECT_EQ(platform->requests().back().url, service.apiUrl() + "/../assets/img/flag.png" + query);
    }
    // The service was asked for the asset with the query.
    auto first = service.requests().front();
    // The request's path leaves out the query, but its target keeps it.
    EXPECT_EQ(first.path, "/assets/img/flag.png");
    EXPECT_TRUE(first.target.ends_with("/assets/img/flag.png?v=1")) << first.target;
}

TEST_F(VarnelContent, AFailedAssetIsLoggedAndANetworkError)
{
    service.script("/assets/gone.png", ServiceReply::raw(410, "Asset Gone", ""));
    LogCapture log;
    // An unserved path gets the service's 404, and a scripted one its 410 with its own reason
    // phrase; both become Network errors and both are logged with code and reason.
    for (auto [path, code, reason] : {std::tuple{"/assets/missing.png", 404, "Not Found"},
                                      std::tuple{"/assets/gone.png", 410, "Asset Gone"}}) {
        auto asset = run(varnel.fetchAsset(path));
        ASSERT_FALSE(asset.has_value());
        EXPECT_EQ(asset.error().category(), Error::Network);
        EXPECT_EQ(asset.error().code(), code);
        EXPECT_EQ(asset.error().message(), reason);
        EXPECT_TRUE(log.contains(fmt::format("error: HTTP error {}: {}", code, reason)));
    }
}

TEST_F(VarnelContent, AssetPathsOutsideTheAssetsAreRefusedBeforeAnyRequest)
{
    using namespace std::string_literals;
    // Each path is refused: empty, relative, another root, a name that only begins with assets,
    // ".." as a path segment even before a query, a fragment, "/assets/" appearing only in the
    // query, and control characters. The s suffix keeps the embedded NUL inside the string instead
    // of ending it there.
    for (const std::string& path : {""s, "assets/x.png"s, "/other/x.png"s, "/assetsx/y"s, "/assets/../secret"s,
                                    "/assets/a/.."s, "/assets/x.png#top"s, "/assets/..?v=1"s, "/other/x.png?/assets/y"s,
                                    "/assets/x.png?v=\r\nHost: x"s, "/assets/x\n.png"s,
                                    "/assets/x\t.png"s, "/assets/x\x7f.png"s, "/assets/x\0.png"s}) {
        EXPECT_THROW(run(varnel.fetchAsset(path)), std::invalid_argument) << path;
    }
    // Across all cases the refusal comes before the platform is asked for anything.
    EXPECT_TRUE(platform->requests().empty());
}

TEST_F(VarnelContent, OperationsRunConcurrentlyWhileAReplyIsHeld)
{
    // The service keeps the search reply back until release is called.
    service.hold("search");
    auto search = vx7::testing::runLazy(varnel.search("hus", {}), [&](const auto& searchDone) {
        // The lambda runs while the search is pending; pumping until the service holds one reply
        // makes sure the search request has arrived.
        EXPECT_TRUE(platform->pumpUntil([&] { return service.heldCount() == 1; }));
        // A package request completes in the meantime, so one held call does not block others.
        EXPECT_TRUE(run(varnel.getPackage()).has_value());
        EXPECT_FALSE(searchDone());
        service.release("search");
        // After release, pumping goes on until the search finishes, and its result is checked
        // below.
        return platform->pumpUntil(searchDone);
    });
    EXPECT_TRUE(search.has_value());
}

} // namespace
