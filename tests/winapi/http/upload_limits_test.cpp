#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/slow_reading_server.h"
#include "winapi/http_core.h"
#include "winapi/internet_errors.h"

namespace {

using Afterwards = vx7::testing::SlowReadingServer::Afterwards;
using vx7::testing::SlowReadingServer;
using winapi::http::Request;
using winapi::http::Result;
using winapi::http::Session;

// Over an uplink of 64 KiB a second, a body of 128 KiB takes about two seconds to reach the
// service: far longer than these limits.
constexpr std::size_t uplinkRate = 64 * 1024;
const std::string largeBody(128 * 1024, 'x');

Request limitedPost(const std::string& url, std::optional<std::chrono::milliseconds> overall)
{
    Request request;
    request.method = "POST";
    request.url = url;
    request.body.assign(largeBody.begin(), largeBody.end());
    request.silenceTimeout = std::chrono::seconds(1);
    request.overallTimeout = overall;
    return request;
}

// How a transfer ended, and whether the server had the whole body by then.
struct Outcome {
    Result result;
    bool serverHadBody = false;
};

// The limits count from when the service has the body: sending it over a slow uplink is no
// silence of the service, yet one that then stays silent or drips its answer is given up on.
TEST(UploadLimits, TheTimeToSendALargeBodyDoesNotCountAgainstTheLimits)
{
    using std::chrono::milliseconds;
    struct Case {
        Afterwards afterwards;
        std::optional<milliseconds> overall;
        std::string failure; // empty: it answers
    };
    const std::vector<Case> cases{
        {Afterwards::answer, milliseconds(500), ""},
        {Afterwards::staySilent, std::nullopt, "No answer for 1 s"},
        {Afterwards::drip, milliseconds(500), "The answer did not end within 500 ms"},
    };
    std::vector<std::unique_ptr<SlowReadingServer>> servers;
    std::vector<std::promise<Outcome>> outcomes(cases.size());
    Session session;
    // All at once, so that the test takes the time of one upload.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& server = *servers.emplace_back(std::make_unique<SlowReadingServer>(uplinkRate, cases[i].afterwards));
        session.start(limitedPost(server.origin() + "/rpc", cases[i].overall), [&server, &outcome = outcomes[i]](Result result) {
            bool hadBody = server.hasWholeBody();
            outcome.set_value({std::move(result), hadBody});
        });
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].failure);
        auto outcome = outcomes[i].get_future().get();
        EXPECT_TRUE(outcome.serverHadBody);
        EXPECT_TRUE(servers[i]->body() == largeBody);
        if (cases[i].failure.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error().detail;
            EXPECT_EQ(std::string(outcome.result->body.begin(), outcome.result->body.end()), "ok");
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error().code, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
            EXPECT_EQ(outcome.result.error().detail, cases[i].failure);
        }
    }
}

// A service that never takes the body is given up on as a stalled download is.
TEST(UploadLimits, AServiceThatNeverTakesTheBodyIsGivenUpOn)
{
    SlowReadingServer server(uplinkRate, Afterwards::neverRead);
    Session session;
    auto request = limitedPost(server.origin() + "/rpc", std::chrono::milliseconds(500));
    request.lowSpeedTime = std::chrono::seconds(1);
    auto result = session.perform(std::move(request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_NE(result.error().detail, "No answer for 1 s");
    EXPECT_NE(result.error().detail, "The answer did not end within 500 ms");
}

} // namespace
