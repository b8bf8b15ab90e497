#include "updater/http_client.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/error_of.h"
#include "tests/support/loopback_server.h"
#include "winapi/testing/host_mapping.h"

namespace {

using vx7::updater::HttpClient;

using vx7::testing::errorOf;

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest()
    {
        server_.server().Get("/vx7/update.json", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("manifest " + request.get_param_value("q"), "application/json");
        });
        server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
        });
    }

    std::string get(const std::string& url, std::stop_token stop = {})
    {
        auto body = client_.get(url, stop);
        return {body.begin(), body.end()};
    }

    vx7::testing::LoopbackServer server_;
    HttpClient client_;
};

TEST_F(HttpClientTest, GetsTheBodyWithTheFixedUserAgent)
{
    EXPECT_EQ(get(server_.url("/vx7/update.json?q=1")), "manifest 1");
    auto request = server_.requests().at(0);
    EXPECT_EQ(request.target, "/vx7/update.json?q=1");
    EXPECT_EQ(request.header("User-Agent"), "VX7 Updater/1.0");
}

TEST_F(HttpClientTest, FailuresCarryTheirTexts)
{
    std::stop_source stopped;
    stopped.request_stop();
    const struct {
        std::string url;
        std::stop_token stop;
        std::string expected;
    } cases[] = {
        {server_.url("/missing"), {}, "Server returned status code 404"},
        {server_.url("/big"), stopped.get_token(), "Operation cancelled by user"},
        // Plain HTTP answered to TLS: the https address was asked for securely.
        {"https://127.0.0.1:" + std::to_string(server_.port()) + "/vx7/update.json", {}, "A security error occurred"},
        {"ftp://127.0.0.1/x", {}, "The URL does not use a recognized protocol"},
        {"http://127.0.0.1:99999/x", {}, "The URL is invalid"},
        {"http://127.0.0.1:1/x", {}, "A connection with the server could not be established"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(errorOf([&] { get(c.url, c.stop); }), c.expected);
    }
    EXPECT_EQ(vx7::updater::WinHttpErrorCategory::instance().message(6), "Unknown error: 6");
    EXPECT_STREQ(vx7::updater::WinHttpErrorCategory::instance().name(), "winHttpCategory");
}

TEST_F(HttpClientTest, StopsReadingPastTheLimit)
{
    auto body = client_.get(server_.url("/big"), {}, 1000);
    EXPECT_EQ(body.size(), 1001u);
    EXPECT_EQ(client_.get(server_.url("/big"), {}).size(), 1u << 20);
}

TEST_F(HttpClientTest, TheFixedAddressReachesTheMappedServer)
{
    winapi::testing::ScopedHostMapping mapping("https://www.valmerik.com", server_.origin());
    EXPECT_EQ(get("https://www.valmerik.com/vx7/update.json?q=2"), "manifest 2");
}

} // namespace
