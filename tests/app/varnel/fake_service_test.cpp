/*
 * Checks the fake service that the session and client suites run against, sending real HTTP
 * requests through the fixture's platform. It covers the poll file, 404 replies, dropped
 * connections, JSON-RPC refusals, requests held until released, and the search and suggestion
 * content added to the service. get() and post() each send one request and wait for its reply
 * through run(); post also expects status 200 and parses the body as JSON. The second fixture
 * fills the service with articles in methods m1 and m2, which the content tests query through the
 * fixture's varnel client.
 */
#include <system_error>

#include <gtest/gtest.h>

#include "tests/app/varnel/varnel_fixture.h"

namespace {

using nlohmann::json;
using vx7::platform::HttpRequest;
using vx7::platform::HttpResponse;
using vx7::testing::ServiceReply;

// The fake service itself, as later suites rely on it.
class FakeServiceTest : public vx7::testing::VarnelFixture {
protected:
    // Sends a GET to a full URL, which need not be the service's own origin.
    HttpResponse get(const std::string& url)
    {
        HttpRequest request(url, "GET");
        return run(vx7::platform::sendHttpRequest(request));
    }
    json post(const std::string& path, const std::string& body)
    {
        // Builds a JSON POST to a path under the service's origin.
        HttpRequest request(service.origin() + path, "application/json", body, "POST");
        auto response = run(vx7::platform::sendHttpRequest(request));
        EXPECT_EQ(response.statusCode(), 200);
        return json::parse(response.data());
    }
};

TEST_F(FakeServiceTest, ThePollFileAnswersOnlineAlsoUnderTheFixedHost)
{
    auto response = get("https://www.valmerik.com/poll.txt");
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_EQ(response.contentType(), "text/plain");
    EXPECT_EQ(std::string(response.data().begin(), response.data().end()), "ONLINE\n");

    // A script overrides the default reply until clearScript removes it, and the default is then
    // answered again.
    service.script("/poll.txt", ServiceReply::raw(503, "", "down"));
    EXPECT_EQ(get(service.origin() + "/poll.txt").statusCode(), 503);
    service.clearScript("/poll.txt");
    EXPECT_EQ(get(service.origin() + "/poll.txt").statusCode(), 200);
    // Every request is recorded, scripted ones too: the fixed-host request, the 503 and the 200.
    EXPECT_EQ(service.requests("/poll.txt").size(), 3u);
}

TEST_F(FakeServiceTest, UnknownPathsAreNotFoundAndDroppedConnectionsFailTheTransfer)
{
    auto missing = get(service.origin() + "/nothing/here");
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.reason(), "Not Found");

    // A dropped connection gives no response at all, so sendHttpRequest throws std::system_error.
    service.script("/files/x.dat", ServiceReply::dropped());
    EXPECT_THROW(get(service.origin() + "/files/x.dat"), std::system_error);
}

TEST_F(FakeServiceTest, MalformedRequestsAreRefusedAsTheServiceWould)
{
    struct Case {
        std::string path;
        std::string body;
        int code;
    };
    // The rows cover an unparsable body (-32700), params given as an object (-32600), a method on
    // the wrong endpoint or an unknown method (-32601), credentials the service refuses
    // (validation code 20000), and a wrong parameter count for requestSupport (-32602).
    std::vector<Case> cases = {
        {"/da/api/v1/user", "{", -32700},
        {"/da/api/v1/user", R"({"jsonrpc":"2.0","id":1,"method":"autologin","params":{}})", -32600},
        {"/da/api/v1/search", R"({"jsonrpc":"2.0","id":1,"method":"autologin","params":[]})", -32601},
        {"/da/api/v1/user", R"({"jsonrpc":"2.0","id":1,"method":"unknown","params":[]})", -32601},
        {"/da/api/v1/user", R"({"jsonrpc":"2.0","id":1,"method":"autologin","params":["AAAA","BBBB","vx7"]})", 20000},
        {"/da/api/vx7/v1/support", R"({"jsonrpc":"2.0","id":1,"method":"requestSupport","params":["x"]})", -32602},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(post(c.path, c.body)["error"]["code"], c.code);
    }
}

TEST_F(FakeServiceTest, HeldRequestsAreRecordedAndAnsweredOnRelease)
{
    service.serve("/files/d/1.dat", "file");
    service.hold("/files/d/1.dat");
    HttpRequest request(service.origin() + "/files/d/1.dat", "GET");
    // runLazy hands the lambda a done() check, so the test can inspect the service while the
    // request is still waiting.
    auto response = vx7::testing::runLazy(vx7::platform::sendHttpRequest(request), [&](const auto& done) {
        // The held request is recorded on arrival but not answered, so done() stays false until
        // release.
        EXPECT_TRUE(platform->pumpUntil([&] { return service.heldCount() == 1; }));
        EXPECT_EQ(service.requests("/files/d/1.dat").size(), 1u);
        EXPECT_FALSE(done());
        service.release("/files/d/1.dat");
        return platform->pumpUntil(done);
    });
    EXPECT_EQ(response.statusCode(), 200);
}

} // namespace

namespace {

class FakeServiceContentTest : public vx7::testing::VarnelFixture {
protected:
    FakeServiceContentTest()
    {
        // Each of the six words gets an article in m1; hus also has one in m2.
        for (const auto* word : {"hus", "huse", "Hund", "have", "hul", "hus-"}) {
            service.addArticle(word, "m1", std::string("<p>") + word + "</p>");
        }
        service.addArticle("hus", "m2", "<p>house</p>");
    }
};

TEST_F(FakeServiceContentTest, SearchAnswersTheMethodsWithAnArticleForTheWord)
{
    // m3 has no article for hus, so only m1 and m2 appear in the exact matches.
    auto found = run(varnel.search("hus", {"m1", "m2", "m3"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exact(), (std::vector<std::pair<std::string, std::string>>{{"m1", "hus"}, {"m2", "hus"}}));

    auto missing = run(varnel.search("husx", {"m1"}));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->exact().empty());
    // A miss still returns result metadata, which getSuggestions turns into words close to the
    // search.
    auto suggested = run(varnel.getSuggestions("m1", missing->resultMetadata()));
    ASSERT_TRUE(suggested);
    EXPECT_EQ(suggested->words(), (std::vector<std::string>{"hus", "hus-", "huse"}));
    // Metadata the service never issued yields no words.
    EXPECT_TRUE(run(varnel.getSuggestions("m1", "xyz"))->words().empty());
}

TEST_F(FakeServiceContentTest, WordSuggestionsCompleteThePrefixInTheAskedMethods)
{
    struct Case {
        std::string prefix;
        std::vector<std::string> methodIds;
        std::vector<std::string> words;
    };
    // Matching ignores case (HUS finds hus), but results are sorted by byte value, so capitalised
    // Hund comes first and hus comes before hus- and huse.
    const std::vector<Case> cases = {
        {"hu", {"m1"}, {"Hund", "hul", "hus", "hus-", "huse"}},
        {"HUS", {"m1", "m2"}, {"hus", "hus-", "huse"}},
        {"hu", {"m2"}, {"hus"}},
        {"x", {"m1"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        auto reply = run(varnel.wordSuggestions(c.prefix, c.methodIds));
        ASSERT_TRUE(reply);
        std::vector<std::string> words;
        for (const auto& suggestion : reply->suggestions()) {
            words.push_back(suggestion.word());
            EXPECT_EQ(suggestion.type(), "prefix");
        }
        EXPECT_EQ(words, c.words);
    }
    // The methods of a suggestion come sorted, whatever order they were asked in.
    EXPECT_EQ(run(varnel.wordSuggestions("hus", {"m2", "m1"}))->suggestions().at(0).methodIds(),
              (std::vector<std::string>{"m1", "m2"}));
}

} // namespace
