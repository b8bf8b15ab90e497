#pragma once

#include "src/frontend/api_route.h"

namespace vx7::frontend::routes {

// "/support-request": the help centre's form; "attachLog" exactly "true" attaches the logs.
class SupportRequestRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

} // namespace vx7::frontend::routes
