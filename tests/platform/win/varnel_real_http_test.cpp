#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "src/app/varnel/varnel.h"
#include "src/platform/win/windows_downloader.h"
#include "src/util/client_id.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_lazy.h"
#include "tests/support/slow_reading_server.h"
#include "tests/support/text_scanner.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/overall_time_limit.h"

namespace {

using nlohmann::json;
using vx7::app::varnel::Error;
using vx7::app::varnel::SsoProvider;
using vx7::app::varnel::Varnel;
using vx7::testing::ServiceReply;

// The service client at its fixed address, through the platform's real HTTP client, with the
// maker's host sent to the fake service on loopback.
class VarnelOverRealHttp : public ::testing::Test {
protected:
    VarnelOverRealHttp()
    {
        platform->setHttpTransport([this](const vx7::platform::HttpRequest& request) {
            return downloader.download(request);
        });
    }

    template <typename T>
    T run(vx7::lazy<T> task)
    {
        return vx7::testing::runLazy(std::move(task), *platform);
    }

    vx7::testing::ScopedFakePlatform platform;
    vx7::testing::FakeService service;
    winapi::testing::ScopedHostMapping mapping{"https://www.valmerik.com", service.origin()};
    vx7::platform::win::WindowsDownloader downloader;
    vx7::util::ClientId clientId{vx7::platform::clientIdStore()};
    Varnel varnel{vx7::app::varnel::defaultApiUrl, clientId};
};

TEST_F(VarnelOverRealHttp, EveryOperationReachesTheServiceWithTheProgramsUserAgent)
{
    service.addUser("jdoe", "secret", {{"user", {{"id", 7}, {"name", "Jane"}}}});
    service.setNetworks(json::array({{{"id", 3}, {"name", "School"}}}));
    service.script("search", ServiceReply::result({{"exact", {{"m1", "one"}}}, {"resultMetadata", "meta"}}));
    service.script("wordSuggestions",
                   ServiceReply::result(json::parse(R"([{"word": "hus", "methodIds": [], "type": "exact"}])")));
    service.script("getSuggestions", ServiceReply::result(json::parse(R"([{"words": ["hus"]}])")));
    service.script("getPackage", ServiceReply::result(json::parse(R"([{"title": "p"}])")));
    auto dictionaryUrl = service.addDictionary("ddo", 2, "db", false);
    service.addArticle("hus og have", "m1", "<p>hus</p>");
    service.serve("/assets/flag.png", "PNG", "image/png");

    EXPECT_TRUE(run(varnel.login("jdoe", "secret"))->hasUser());
    EXPECT_TRUE(run(varnel.autologin())->hasUser());
    EXPECT_TRUE(run(varnel.resetPassword("jdoe")).value());
    EXPECT_EQ(run(varnel.getAvailableNetworks())->at(0).name(), "School");
    EXPECT_EQ(run(varnel.search("hus og have", {"m1"}))->resultMetadata(), "meta");
    EXPECT_EQ(run(varnel.wordSuggestions("hu", {"m1"}))->suggestions().at(0).word(), "hus");
    EXPECT_EQ(run(varnel.getSuggestions("m1", "meta"))->words().at(0), "hus");
    EXPECT_EQ(run(varnel.getDictionaries())->at("ddo").url(), dictionaryUrl);
    EXPECT_EQ(run(varnel.getPackage())->at(0).title(), "p");
    EXPECT_TRUE(run(varnel.submitOfflineLog(json::array({"hus"}))).value());
    // A support request with a log of a mebibyte attached.
    std::map<std::string, std::string> files{{"vx7.log", std::string(1 << 20, 'A')}};
    EXPECT_TRUE(run(varnel.requestSupport("Jane", "j@example.org", "Help", "Logs", files)).value());
    auto article = run(varnel.fetchSearchResult("hus og have", "m1", "meta"));
    EXPECT_EQ(std::string(article->begin(), article->end()), "<p>hus</p>");
    EXPECT_EQ(run(varnel.fetchAsset("/assets/flag.png"))->contentType(), "image/png");
    EXPECT_FALSE(run(varnel.logout())->isLoggedIn());

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 14u);
    auto isOwnUserAgent = [](std::string_view agent) {
        using vx7::testing::isDigit;
        vx7::testing::TextScanner s(agent);
        return s.take("VarnelApp (Valmerik; winnt ") && s.takeWhile(isDigit) && s.take(".") && s.takeWhile(isDigit)
            && s.take(".") && s.takeWhile(isDigit) && s.take(") vx7-desktop/1.25 (2025.926.1057)") && s.atEnd();
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_TRUE(isOwnUserAgent(request.header("User-Agent"))) << request.header("User-Agent");
        EXPECT_EQ(request.header("Content-Type"), request.method == "POST" ? "application/json" : "");
    }
    EXPECT_EQ(requests[0].path, "/da/api/v1/user");
    EXPECT_EQ(requests[10].params.at(5).at("vx7.log").get<std::string>().size(), 1u << 20);
    EXPECT_EQ(requests[11].target, "/da/vx7/search?word=hus%20og%20have&methodId=m1&resultMetadata=meta");
    // The client resolves the dot segments of the asset address.
    EXPECT_EQ(requests[12].target, "/assets/flag.png");
}

// Sending the log takes a slow uplink longer than the answer may take, yet the request goes: the
// limits count from when the service has it.
TEST_F(VarnelOverRealHttp, ASupportRequestWithTheLogGoesOverASlowUplink)
{
    // 32 KiB a second, a 256 kbit/s uplink: the log takes it over two seconds.
    vx7::testing::SlowReadingServer slowService(32 * 1024, vx7::testing::SlowReadingServer::Afterwards::answer,
                                                R"({"jsonrpc":"2.0","id":1,"result":true})");
    winapi::testing::ScopedHostMapping slowMapping("https://www.valmerik.com", slowService.origin());
    winapi::testing::ScopedOverallTimeLimit limit(std::chrono::milliseconds(500));
    std::map<std::string, std::string> files{{"vx7.log", std::string(80 * 1024, 'A')}};
    EXPECT_TRUE(run(varnel.requestSupport("Jane", "j@example.org", "Help", "Logs", files)).value());
    auto sent = json::parse(slowService.body());
    EXPECT_EQ(sent.at("params").at(5).at("vx7.log").get<std::string>().size(), 80u * 1024);
}

TEST_F(VarnelOverRealHttp, ErrorShapes)
{
    auto refused = run(varnel.login("nobody", "x"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), 20000);
    EXPECT_EQ(refused.error().validationErrors().at("password").at(0).message, "Wrong username or password");

    service.script("getPackage", ServiceReply::raw(200, "", R"({"jsonrpc":"2.0","id":7,"result":[]})"));
    auto rejected = run(varnel.getPackage());
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(fmt::format("{}", rejected.error()), "Varnel error -32700 Missing field 'id' in response");

    service.script("autologin", ServiceReply::raw(500, "Server Trouble", "{}"));
    try {
        run(varnel.autologin());
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), 500);
        EXPECT_EQ(std::string(e.what()).rfind("HTTP Error - Reason: Server Trouble", 0), 0u) << e.what();
    }

    service.script("logout", ServiceReply::dropped());
    EXPECT_THROW(run(varnel.logout()), std::system_error);

    auto missing = run(varnel.fetchSearchResult("ukendt", "m1", ""));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(fmt::format("{}", missing.error()), "Network error 404 Not Found");

    service.script("/assets/gone.png", ServiceReply::raw(410, "Asset Gone", ""));
    auto gone = run(varnel.fetchAsset("/assets/gone.png"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(fmt::format("{}", gone.error()), "Network error 410 Asset Gone");
}

TEST_F(VarnelOverRealHttp, SingleSignOnOpensThePageAtTheServicesFixedAddress)
{
    EXPECT_TRUE(run(varnel.singleSignOn(SsoProvider::Azure)));
    ASSERT_EQ(platform->launchedUrls().size(), 1u);
    auto page = platform->launchedUrls()[0];
    EXPECT_EQ(page.rfind("https://www.valmerik.com/da/sso/oidc/azure?clientId=", 0), 0u) << page;
    EXPECT_NE(page.find("&deviceType=vx7"), std::string::npos);

    ASSERT_TRUE(service.completeSingleSignOn(page, {{"azure", {{"id", "a-1"}, {"companies", json::array()}}}}));
    auto account = run(varnel.autologin());
    ASSERT_TRUE(account.has_value());
    ASSERT_TRUE(account->azure());
    EXPECT_EQ(account->azure()->id(), "a-1");
}

} // namespace
