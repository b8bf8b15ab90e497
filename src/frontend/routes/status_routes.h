#pragma once

#include "src/frontend/api_route.h"

namespace vx7::frontend::routes {

// "/ping": echoes the request as plain text.
class PingRoute : public Route {
public:
    lazy<Response> route(std::string url) override;
};

// "/check-connection": leaves a forced offline mode and checks the connection again.
class CheckConnectionRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/accessibility-rights"
class AccessibilityRightsRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

} // namespace vx7::frontend::routes
