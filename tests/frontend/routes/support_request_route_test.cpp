/*
 * Drives the local API's /support-request route against the fake service. The query's name, email
 * and message reach the service's requestSupport call as parameters 1, 2 and 4, and parameter 3
 * stays empty. Parameter 5 is non-empty only when attachLog is exactly the lowercase word true.
 * Service replies come back in the page's JSON: a validation error keeps its code, message and
 * data, while a raw 500 reply becomes error 42 with cause refused.
 */
#include "src/frontend/routes/support_request_route.h"

#include <filesystem>
#include <fstream>

#include "src/platform/platform.h"
#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {
namespace {

class SupportRequestRouteTest : public LocalApiTest {};

TEST_F(SupportRequestRouteTest, SendsTheFormAndAttachesLogsOnlyForExactlyTrue)
{
    start();
    // A log file must exist so that a true attachLog has something to put in parameter 5.
    auto logs = platform::dataDirectory() / "logs";
    std::filesystem::create_directories(logs);
    std::ofstream(logs / "vx7.log") << "log line\n";
    const std::pair<std::string, bool> cases[] = {
        {"&attachLog=true", true}, {"&attachLog=True", false}, {"&attachLog=1", false},
        {"&attachLog=false", false}, {"", false},
    };
    for (const auto& [attach, attached] : cases) {
        // The email's %40 and the message's percent-encoded UTF-8 arrive decoded, as params 2 and
        // 4 show.
        EXPECT_EQ(body("/support-request?name=Anne&email=a%40x.dk&message=Hj%C3%A6lp" + attach), R"({"result":true})");
        auto params = service.requests("requestSupport").back().params;
        EXPECT_EQ(params[1], "Anne");
        EXPECT_EQ(params[2], "a@x.dk");
        EXPECT_EQ(params[3], "");
        EXPECT_EQ(params[4], "Hj\xC3\xA6lp");
        EXPECT_EQ(!params[5].empty(), attached) << attach << params[5];
    }
    service.script("requestSupport", ServiceReply::result(false));
    EXPECT_EQ(body("/support-request"), R"({"result":true})");
}

TEST_F(SupportRequestRouteTest, ValidationErrorsGoToThePage)
{
    start();
    service.script("requestSupport",
                   ServiceReply::error(20000, "Invalid input",
                                       {{"validationErrors", {{"email", {{"format", "Ugyldig e-mail"}}},
                                                              {"message", {{"required", "Skriv en besked"}}}}}}));
    EXPECT_EQ(body("/support-request?email=x"),
              R"({"error":{"code":20000,"data":{"validationErrors":{"email":{"format":"Ugyldig e-mail"},)"
              R"("message":{"required":"Skriv en besked"}}},"message":"Invalid input"}})");
    service.script("requestSupport", ServiceReply::raw(500, "", "down"));
    EXPECT_EQ(body("/support-request"), R"({"error":{"code":42,"data":{"cause":"refused"},"message":"Internal error"}})");
}

} // namespace
} // namespace vx7::testing
