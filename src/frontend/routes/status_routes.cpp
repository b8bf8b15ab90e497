/*
 * Three small routes: a plain text echo of the request URL, a connection check answered as
 * {"isOnline": value}, and a request for accessibility rights answered with true.
 */
#include "src/frontend/routes/status_routes.h"

#include "src/app/session/session.h"

namespace vx7::frontend::routes {

lazy<Response> PingRoute::route(std::string url)
{
    // The joined string is a temporary; the Response constructor copies its bytes before it goes
    // away.
    co_return Response("text/plain; charset=UTF-8", std::string_view("Pong! Your url was " + url));
}

lazy<nlohmann::json> CheckConnectionRoute::invoke(Parameters)
{
    auto online = co_await session.checkConnection();
    if (!online) {
        throw ApiException(online.error());
    }
    co_return nlohmann::json{{"isOnline", *online}};
}

lazy<nlohmann::json> AccessibilityRightsRoute::invoke(Parameters)
{
    // Not awaited; the reply is true whatever the request leads to.
    session.requestAccessibilityRights();
    co_return true;
}

} // namespace vx7::frontend::routes
