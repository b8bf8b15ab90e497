#include "src/frontend/routes/set_setting_route.h"

#include <algorithm>

#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {
namespace {

using frontend::Docking;

class SetSettingRouteTest : public LocalApiTest {};

TEST_F(SetSettingRouteTest, RefusalsChangeNothing)
{
    start();
    clearScripts();
    const std::pair<std::string, std::string> cases[] = {
        {"/set-setting", R"({"error":{"code":42,"message":"Internal error"}})"},
        {"/set-setting?value=true", R"({"error":{"code":42,"message":"Internal error"}})"},
        {"/set-setting?key=alwaysOnTop", R"({"error":{"code":42,"message":"Internal error"}})"},
        {"/set-setting?key=unknown", R"({"error":{"code":42,"message":"Internal error"}})"},
        {"/set-setting?key=&value=true", R"({"error":{"code":2705,"message":"Invalid key"}})"},
        {"/set-setting?key=unknown&value=true", R"({"error":{"code":2705,"message":"Invalid settings key: unknown"}})"},
        {"/set-setting?key=%FF&value=x", "{\"error\":{\"code\":2705,\"message\":\"Invalid settings key: \xEF\xBF\xBD\"}}"},
        {"/set-setting?key=+alwaysOnTop&value=true", R"({"error":{"code":2705,"message":"Invalid settings key:  alwaysOnTop"}})"},
        {"/set-setting?key=alwaysOnTop&value=TRUE", R"({"error":{"code":2705,"message":"Invalid alwaysOnTop value: 'TRUE'"}})"},
        {"/set-setting?key=autoStart&value=1", R"({"error":{"code":2705,"message":"Invalid autostart value: '1'"}})"},
        {"/set-setting?key=docking&value=Left", R"({"error":{"code":2705,"message":"Invalid docking value: 'Left'"}})"},
        {"/set-setting?key=offlineMode&value=", R"({"error":{"code":2705,"message":"Invalid online toggle value: ''"}})"},
    };
    for (const auto& [url, reply] : cases) {
        EXPECT_EQ(body(url), reply) << url;
    }
    EXPECT_TRUE(scripts().empty());
    EXPECT_TRUE(frontend->alwaysOnTopCalls.empty());
    EXPECT_TRUE(frontend->dockingCalls.empty());
    EXPECT_FALSE(platform->isAlwaysOnTop());
    EXPECT_FALSE(session->isForcedOfflineByUser());
}

TEST_F(SetSettingRouteTest, WindowSettingsApplyAndNotify)
{
    start();
    clearScripts();
    EXPECT_EQ(body("/set-setting?key=alwaysOnTop&value=true"), R"({"result":true})");
    EXPECT_TRUE(platform->isAlwaysOnTop());
    EXPECT_EQ(frontend->alwaysOnTopCalls, std::vector<bool>{true});
    EXPECT_EQ(body("/set-setting?key=docking&value=left"), R"({"result":true})");
    EXPECT_EQ(body("/set-setting?key=docking&value=none"), R"({"result":true})");
    EXPECT_EQ(frontend->dockingCalls, (std::vector<Docking>{Docking::Left, Docking::None}));
    EXPECT_EQ(body("/set-setting?key=autoStart&value=true"), R"({"result":true})");
    EXPECT_TRUE(run(platform->getAutoStartState()));
    EXPECT_EQ(scripts(), std::vector<std::string>(4, std::string(stateChangedScript)));
}

TEST_F(SetSettingRouteTest, PlatformFailures)
{
    start();
    clearScripts();
    platform->failAlwaysOnTop("Failed setting alwaysOnTop with message: 'Access is denied.'");
    EXPECT_EQ(body("/set-setting?key=alwaysOnTop&value=true"),
              R"({"error":{"code":0,"message":"Failed setting alwaysOnTop with message: 'Access is denied.'"}})");
    EXPECT_TRUE(frontend->alwaysOnTopCalls.empty());
    EXPECT_TRUE(scripts().empty());

    platform->refuseAutoStart("Autostart has been set under HKLM");
    EXPECT_EQ(body("/set-setting?key=autoStart&value=false"),
              R"({"error":{"code":2705,"message":"Autostart has been set under HKLM"}})");
    EXPECT_EQ(scripts(), std::vector<std::string>{std::string(stateChangedScript)});
}

TEST_F(SetSettingRouteTest, OfflineModeRepliesBeforeTheCheck)
{
    start();
    ASSERT_TRUE(session->isOnline());
    clearScripts();
    EXPECT_EQ(body("/set-setting?key=offlineMode&value=true"), R"({"result":true})");
    EXPECT_TRUE(session->isForcedOfflineByUser());
    EXPECT_FALSE(session->isOnline());
    EXPECT_EQ(scripts(), std::vector<std::string>(2, std::string(stateChangedScript)));

    // The reply comes while the connectivity check still waits for its answer.
    service.script("/poll.txt", ServiceReply::raw(503, "", "down"));
    LogCapture log;
    auto checked = [&] {
        auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.starts_with("error: HTTP error 503"); });
    };
    EXPECT_EQ(body("/set-setting?key=offlineMode&value=false"), R"({"result":true})");
    EXPECT_FALSE(session->isForcedOfflineByUser());
    EXPECT_FALSE(checked());
    EXPECT_TRUE(platform->pumpUntil(checked));
    EXPECT_FALSE(session->isOnline());
}

TEST_F(SetSettingRouteTest, AFailedOfflineSwitchIsLoggedAfterTheReply)
{
    start(false);
    service.clearScript("/poll.txt");
    service.script("autologin", ServiceReply::dropped());
    LogCapture log;
    auto failureLogged = [&] {
        for (const auto& line : log.lines()) {
            if (line.starts_with("warning: Switching the offline mode failed: ")) {
                return true;
            }
        }
        return false;
    };
    EXPECT_EQ(body("/set-setting?key=offlineMode&value=false"), R"({"result":true})");
    EXPECT_TRUE(platform->pumpUntil(failureLogged)) << ::testing::PrintToString(log.lines());
}

} // namespace
} // namespace vx7::testing
