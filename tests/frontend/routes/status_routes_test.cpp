#include "src/frontend/routes/status_routes.h"

#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {
namespace {

class StatusRoutesTest : public LocalApiTest {};

TEST_F(StatusRoutesTest, CheckConnectionEndsAForcedOfflineMode)
{
    start();
    ASSERT_TRUE(run(session->setForcedOfflineByUser(true)).has_value());
    ASSERT_FALSE(session->isOnline());
    clearScripts();
    EXPECT_EQ(body("/check-connection"), R"({"result":{"isOnline":true}})");
    EXPECT_FALSE(session->isForcedOfflineByUser());
    EXPECT_EQ(scripts().front(), stateChangedScript);

    service.script("/poll.txt", ServiceReply::dropped());
    EXPECT_EQ(body("/check-connection"), R"({"result":{"isOnline":false}})");
}

TEST_F(StatusRoutesTest, AccessibilityRightsAndPing)
{
    build();
    EXPECT_EQ(body("/accessibility-rights?x=%zz"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_EQ(body("/accessibility-rights"), R"({"result":true})");
    auto pong = get("/ping?q=%C3%A6+x");
    EXPECT_EQ(pong.contentType(), "text/plain; charset=UTF-8");
    EXPECT_EQ(std::string(pong.body().begin(), pong.body().end()), "Pong! Your url was /ping?q=%C3%A6+x");
}

} // namespace
} // namespace vx7::testing
