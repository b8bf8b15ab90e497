#include "tests/support/loopback_http.h"

#include <system_error>

#include <httplib.h>

namespace vx7::testing {

namespace {

// The path and query of an absolute address.
std::string targetOf(const std::string& url)
{
    auto authority = url.find("://");
    auto pathStart = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    return pathStart == std::string::npos ? "/" : url.substr(pathStart);
}

} // namespace

void sendHttpToLoopback(FakePlatform& platform, int port)
{
    platform.setBlockingHttpHandler([port](const platform::HttpRequest& request) {
        httplib::Client client("127.0.0.1", port);
        client.set_url_encode(false);
        client.set_tcp_nodelay(true);
        client.set_follow_location(true);
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(30));

        httplib::Request outgoing;
        outgoing.method = request.method();
        outgoing.path = targetOf(request.url());
        if (!request.data().empty()) {
            outgoing.body.assign(request.data().begin(), request.data().end());
            outgoing.set_header("Content-Type", request.contentType());
        }
        auto result = client.send(outgoing);
        if (!result) {
            auto error = result.error();
            throw std::system_error(static_cast<int>(error), std::system_category(),
                                    "Loopback request failed: " + httplib::to_string(error));
        }
        return platform::HttpResponse(result->status, result->reason, result->get_header_value("Content-Type"),
                                      result->body);
    });
}

} // namespace vx7::testing
