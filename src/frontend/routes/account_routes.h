#pragma once

#include "src/frontend/api_route.h"

namespace vx7::frontend::routes {

// "/login": "username", "password", and "autoLogin", which is the stay-logged-in choice (not the
// session's automatic log-in by client id).
class LoginRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/logout"
class LogoutRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/reset": asks the service to reset the password of "username".
class ResetRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/initiate-sso": opens the log-in page of the provider that "flavor" names.
class InitiateSsoRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/networks": whether the service lists any available network.
class NetworksRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

} // namespace vx7::frontend::routes
