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
    HttpResponse get(const std::string& url)
    {
        HttpRequest request(url, "GET");
        return run(vx7::platform::sendHttpRequest(request));
    }
    json post(const std::string& path, const std::string& body)
    {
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

    service.script("/poll.txt", ServiceReply::raw(503, "", "down"));
    EXPECT_EQ(get(service.origin() + "/poll.txt").statusCode(), 503);
    service.clearScript("/poll.txt");
    EXPECT_EQ(get(service.origin() + "/poll.txt").statusCode(), 200);
    EXPECT_EQ(service.requests("/poll.txt").size(), 3u);
}

TEST_F(FakeServiceTest, UnknownPathsAreNotFoundAndDroppedConnectionsFailTheTransfer)
{
    auto missing = get(service.origin() + "/nothing/here");
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.reason(), "Not Found");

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
    auto response = vx7::testing::runLazy(vx7::platform::sendHttpRequest(request), [&](const auto& done) {
        EXPECT_TRUE(platform->pumpUntil([&] { return service.heldCount() == 1; }));
        EXPECT_EQ(service.requests("/files/d/1.dat").size(), 1u);
        EXPECT_FALSE(done());
        service.release("/files/d/1.dat");
        return platform->pumpUntil(done);
    });
    EXPECT_EQ(response.statusCode(), 200);
}

} // namespace
