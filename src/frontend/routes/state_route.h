#pragma once

#include <nlohmann/json_fwd.hpp>

#include "src/frontend/api_route.h"
#include "src/util/version.h"

namespace vx7::app::varnel {
class Account;
class Company;
// "credentials": the login, the open networks, then each company of the unilogin, azure,
// workspace ("google") and wayf identities.
void to_json(nlohmann::json& json, const Account& account);
// The company's name.
void to_json(nlohmann::json& json, const Company& company);
} // namespace vx7::app::varnel

namespace vx7::frontend {
class Frontend;
}

namespace vx7::frontend::routes {

// "/state": everything the page shows of the program's state, in one object.
class StateRoute : public ApiRoute {
public:
    StateRoute(app::session::Session& session, Frontend& frontend) : ApiRoute(session), frontend(frontend) {}
    lazy<nlohmann::json> invoke(Parameters parameters) override;

private:
    Frontend& frontend;
};

// The version the page shows.
inline constexpr std::string_view displayVersion = util::version::displayText;

} // namespace vx7::frontend::routes
