#include "src/frontend/routes/support_request_route.h"

#include "src/app/session/session.h"

namespace vx7::frontend::routes {

lazy<nlohmann::json> SupportRequestRoute::invoke(Parameters parameters)
{
    auto name = parameters["name"];
    auto email = parameters["email"];
    auto subject = parameters["subject"];
    auto message = parameters["message"];
    auto attachLog = parameters["attachLog"] == "true";
    auto sent = co_await session.requestSupport(name, email, subject, message, attachLog);
    if (!sent) {
        throw ApiException(sent.error());
    }
    co_return true;
}

} // namespace vx7::frontend::routes
