#include "src/frontend/routes/account_routes.h"

#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

const nlohmann::json annesAccount{{"user", {{"id", 7}, {"username", "anne"}, {"name", "Anne"}, {"email", "a@x.dk"}}}};

class AccountRoutesTest : public LocalApiTest {};

TEST_F(AccountRoutesTest, LoginStaysLoggedInOnlyForExactlyTrue)
{
    service.addUser("anne", "s3cret&", annesAccount);
    start();
    const std::pair<std::string, std::string> cases[] = {
        {"&autoLogin=true", "true"},
        {"&autoLogin=TRUE", "false"},
        {"&autoLogin=1", "false"},
        {"", "false"},
    };
    for (const auto& [autoLogin, stay] : cases) {
        clearScripts();
        EXPECT_EQ(body("/login?username=anne&password=s3cret%26" + autoLogin), R"({"result":true})") << autoLogin;
        EXPECT_EQ(platform->getSettingsValue("stayLoggedIn"), stay) << autoLogin;
        EXPECT_TRUE(session->account().isLoggedIn());
        EXPECT_NE(std::find(scripts().begin(), scripts().end(), stateChangedScript), scripts().end());
    }
    auto login = service.requests("login").back().params;
    EXPECT_EQ(login[3], "anne");
    EXPECT_EQ(login[4], "s3cret&");
}

TEST_F(AccountRoutesTest, FailedLoginsGiveTheSessionErrorAndMaskThePassword)
{
    service.addUser("anne", "right", annesAccount);
    start();
    LogCapture log;
    EXPECT_EQ(body("/login?username=anne&password=wrong"), R"({"error":{"code":2702,"message":"Wrong username or password"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=anne&password=****' with ApiException 2702 "
                             "'Wrong username or password'"))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(body("/login"), R"({"error":{"code":2702,"message":"Wrong username or password"}})");
    EXPECT_EQ(service.requests("login").back().params[3], "");

    service.script("login", ServiceReply::error(20000, "Invalid input",
                                                {{"validationErrors", {{"deviceType", {{"enum", "Ugyldig enhed"}}}}}}));
    EXPECT_EQ(body("/login?username=anne&password=x"),
              R"({"error":{"code":20000,"data":{"validationErrors":{"deviceType":{"enum":"Ugyldig enhed"}}},)"
              R"("message":"Invalid input"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=anne&password=****' with ApiException 20000 "
                             "'Invalid input' and data: "
                             R"({"data":{"validationErrors":{"deviceType":{"enum":"Ugyldig enhed"}}}})"));
    service.script("login", ServiceReply::error(20000, "Invalid input", {{"validationErrors", nlohmann::json::object()}}));
    EXPECT_EQ(body("/login?username=anne&password=x"), R"({"error":{"code":20000,"message":"Invalid input"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=anne&password=****' with ApiException 20000 "
                             "'Invalid input' and data: null"));
}

// The parser's message is logged: it names the place and the kind of error, never the text.
TEST_F(AccountRoutesTest, AReplyBrokenOffInsideAStringIsLoggedWithoutItsText)
{
    const auto broken = ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","id":1,"result":{"token":"tok-0451)",
                                          "application/json");
    const std::string error = "[json.exception.parse_error.101] parse error at byte 52: syntax error while parsing "
                              "value - invalid string: missing closing quote";
    start();
    LogCapture log;
    service.script("login", broken);
    EXPECT_EQ(body("/login?username=anne&password=pw"), R"({"error":{"code":42,"message":"Internal error"}})");
    EXPECT_TRUE(log.contains("info: Failed API route '/login?username=anne&password=****' with exception '" + error +
                             "'"))
        << ::testing::PrintToString(log.lines());
    service.script("autologin", broken);
    platform->tickTimers(std::chrono::seconds(600));
    const auto periodic = "error: Periodic autologin failed with exception: " + error;
    EXPECT_TRUE(platform->pumpUntil([&] { return log.contains(periodic); })) << ::testing::PrintToString(log.lines());
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("0451"), std::string::npos) << line;
    }
}

TEST_F(AccountRoutesTest, LogoutResetAndNetworks)
{
    service.addUser("anne", "pw", annesAccount);
    start();
    ASSERT_EQ(body("/login?username=anne&password=pw"), R"({"result":true})");
    EXPECT_EQ(body("/logout"), R"({"result":true})");
    EXPECT_FALSE(session->account().isLoggedIn());

    service.script("resetPassword", ServiceReply::result(false));
    EXPECT_EQ(body("/reset?username=anne"), R"({"result":true})");
    EXPECT_EQ(service.requests("resetPassword").back().params[1], "anne");
    service.script("resetPassword", ServiceReply::error(20001, "Ukendt bruger"));
    EXPECT_EQ(body("/reset"), R"({"error":{"code":2701,"message":"Ukendt bruger"}})");

    EXPECT_EQ(body("/networks"), R"({"result":false})");
    service.setNetworks({{{"id", 1}, {"name", "Skolen"}}});
    EXPECT_EQ(body("/networks"), R"({"result":true})");

    destroy();
    start(false);
    EXPECT_EQ(body("/logout"), R"({"error":{"code":2704,"message":"NETWORK_ERROR"}})");
}

TEST_F(AccountRoutesTest, SingleSignOnFlavours)
{
    start();
    const std::pair<std::string, std::string> cases[] = {
        {"uni-login", "/uni-login?"},
        {"wayf", "/wayf?"},
        {"azure", "/sso/oidc/azure?"},
        {"google", "/sso/oidc/workspace?"},
    };
    for (const auto& [flavor, page] : cases) {
        platform->setSettingsValue("stayLoggedIn", "true");
        EXPECT_EQ(body("/initiate-sso?flavor=" + flavor), R"({"result":true})") << flavor;
        ASSERT_FALSE(platform->launchedUrls().empty());
        EXPECT_NE(platform->launchedUrls().back().find(page), std::string::npos) << platform->launchedUrls().back();
        EXPECT_EQ(platform->getSettingsValue("stayLoggedIn"), "false");
    }
    auto launched = platform->launchedUrls().size();
    EXPECT_EQ(body("/initiate-sso?flavor=Google"), R"({"error":{"code":314,"message":"Google not supported"}})");
    EXPECT_EQ(body("/initiate-sso"), R"({"error":{"code":314,"message":" not supported"}})");
    EXPECT_EQ(body("/initiate-sso?flavor=%FF"), "{\"error\":{\"code\":314,\"message\":\"\xEF\xBF\xBD not supported\"}}");
    EXPECT_EQ(platform->launchedUrls().size(), launched);
}

} // namespace
} // namespace vx7::testing
