/*
 * Fetches each request from the configured server by appending the URL, query included, to the
 * base URL, and turns any status other than 200 into an error reply.
 */
#include "src/frontend/routes/remote_content_route.h"

#include <fmt/format.h>

#include "src/platform/platform.h"

namespace vx7::frontend::routes {

lazy<Response> RemoteContentRoute::route(std::string url)
{
    platform::HttpRequest request(baseUrl + url, "GET");
    auto reply = co_await platform::sendHttpRequest(request);
    if (reply.statusCode() != 200) {
        co_return Response(fmt::format("Not found, status code: {}", reply.statusCode()));
    }
    co_return Response(reply.contentType(), reply.data());
}

} // namespace vx7::frontend::routes
