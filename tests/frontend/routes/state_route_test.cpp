#include "src/frontend/routes/state_route.h"

#include <gmock/gmock.h>

#include "src/app/varnel/account.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

using app::varnel::Account;
using app::varnel::Company;
using app::varnel::SsoIdentity;
using app::varnel::User;

class StateRouteTest : public LocalApiTest {};

TEST_F(StateRouteTest, SignedOut)
{
    start();
    LogCapture log;
    EXPECT_EQ(body("/state?anything=1"),
              R"({"result":{"accessibilityRights":true,"alwaysOnTop":false,"autoStart":false,"credentials":[],)"
              R"("docking":"none","isForcedOfflineByUser":false,"isOnline":true,"language":"en","loggedIn":false,)"
              R"("version":"2025.926.1057"}})");
    EXPECT_TRUE(log.contains("info: Language is en"));
    EXPECT_THAT(log.sourceOf("info: Language is en"), ::testing::MatchesRegex("state_route\\.cpp:[0-9]+"));
}

TEST_F(StateRouteTest, ShowsWhatTheSettingsRouteChanged)
{
    platform->setLanguage("da");
    start();
    for (auto url : {"/set-setting?key=docking&value=left", "/set-setting?key=alwaysOnTop&value=true",
                     "/set-setting?key=autoStart&value=true", "/set-setting?key=offlineMode&value=true"}) {
        ASSERT_EQ(body(url), R"({"result":true})") << url;
    }
    EXPECT_EQ(body("/state"),
              R"({"result":{"accessibilityRights":true,"alwaysOnTop":true,"autoStart":true,"credentials":[],)"
              R"("docking":"left","isForcedOfflineByUser":true,"isOnline":false,"language":"da","loggedIn":false,)"
              R"("version":"2025.926.1057"}})");
}

TEST_F(StateRouteTest, CredentialsListEveryWayTheAccountIsSignedIn)
{
    auto companies = [](std::vector<std::string> names) {
        std::vector<Company> list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list.emplace_back(static_cast<int>(i), names[i]);
        }
        return list;
    };
    Account withUser(User(1, "anne", "Anne", "a@x.dk"), companies({"Skolen", "Firmaet"}));
    Account sso;
    sso.setWorkspace(SsoIdentity("w1", companies({"G"})));
    sso.setWayf(SsoIdentity("y1", companies({"Y"})));
    sso.setAzure(SsoIdentity("a1", companies({"A1", "A2"})));
    sso.setUnilogin(SsoIdentity("u1", companies({"U"})));
    Account empty;
    empty.setAzure(SsoIdentity("a1", {}));

    const std::pair<const Account*, std::string> cases[] = {
        {&withUser, R"([{"email":"a@x.dk","name":"Anne","type":"login","username":"anne"},)"
                    R"({"company":"Skolen","type":"opennetwork"},{"company":"Firmaet","type":"opennetwork"}])"},
        {&sso, R"([{"company":"U","flavor":"uni-login","id":"u1","type":"sso"},)"
               R"({"company":"A1","flavor":"azure","id":"a1","type":"sso"},{"company":"A2","flavor":"azure","id":"a1","type":"sso"},)"
               R"({"company":"G","flavor":"google","id":"w1","type":"sso"},{"company":"Y","flavor":"wayf","id":"y1","type":"sso"}])"},
        {&empty, "[]"},
    };
    for (const auto& [account, credentials] : cases) {
        EXPECT_EQ(nlohmann::json(*account).dump(), credentials);
        EXPECT_TRUE(account->isLoggedIn());
    }
}

TEST_F(StateRouteTest, SignedInThroughTheService)
{
    service.addUser("anne", "pw", {{"user", {{"id", 7}, {"username", "anne"}, {"name", "Anne"}, {"email", "a@x.dk"}}},
                                   {"networks", {{{"id", 3}, {"name", "Skolen"}}}}});
    start();
    ASSERT_EQ(body("/login?username=anne&password=pw"), R"({"result":true})");
    auto state = nlohmann::json::parse(body("/state"))["result"];
    EXPECT_EQ(state["loggedIn"], true);
    EXPECT_EQ(state["credentials"].dump(), R"([{"email":"a@x.dk","name":"Anne","type":"login","username":"anne"},)"
                                           R"({"company":"Skolen","type":"opennetwork"}])");
}

} // namespace
} // namespace vx7::testing
