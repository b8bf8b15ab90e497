/*
 * Builds the "/state" reply from the session, the platform and the frontend, with to_json
 * overloads letting nlohmann write an Account as a list of credentials and a Company as its name.
 * Each credential is a flat object with a "type": one "login" when there is a user, one
 * "opennetwork" per network, and one "sso" per company of each identity present.
 */
#include "src/frontend/routes/state_route.h"

#include <spdlog/spdlog.h>

#include "src/app/session/session.h"
#include "src/app/varnel/account.h"
#include "src/frontend/frontend.h"
#include "src/platform/platform.h"

namespace vx7::app::varnel {

void to_json(nlohmann::json& json, const Company& company)
{
    json = company.name();
}

void to_json(nlohmann::json& json, const Account& account)
{
    // Starts as an empty array, so an account with no credentials gives [].
    json = nlohmann::json::array();
    if (const auto& user = account.user()) {
        json.push_back({{"type", "login"}, {"username", user->username()}, {"name", user->name()}, {"email", user->email()}});
    }
    for (const auto& company : account.networks()) {
        json.push_back({{"type", "opennetwork"}, {"company", company}});
    }
    // The order of this array fixes the order of the sso entries: uni-login, azure, google, wayf.
    const std::pair<const std::optional<SsoIdentity>&, std::string_view> identities[] = {
        {account.unilogin(), "uni-login"},
        {account.azure(), "azure"},
        {account.workspace(), "google"},
        {account.wayf(), "wayf"},
    };
    for (const auto& [identity, flavor] : identities) {
        if (!identity) {
            continue;
        }
        for (const auto& company : identity->companies()) {
            // Every company of an identity is its own entry repeating the flavor and id; an
            // identity with no companies adds nothing.
            json.push_back({{"type", "sso"}, {"flavor", flavor}, {"id", identity->id()}, {"company", company}});
        }
    }
}

} // namespace vx7::app::varnel

namespace vx7::frontend::routes {

lazy<nlohmann::json> StateRoute::invoke(Parameters)
{
    // Read after the wait below, so the reply shows the account as it is then.
    const auto& account = session.account();
    // The route's only wait; the values after it are read once it resumes.
    auto autoStart = co_await platform::getAutoStartState();
    auto alwaysOnTop = platform::isAlwaysOnTop();
    auto accessibilityRights = session.hasAccessibilityRights();
    auto language = platform::language();
    SPDLOG_INFO("Language is {}", language);
    auto docking = dockingName(frontend.docking());
    co_return nlohmann::json{
        {"version", displayVersion},
        {"language", language},
        {"loggedIn", account.isLoggedIn()},
        {"credentials", account},
        {"isOnline", session.isOnline()},
        {"isForcedOfflineByUser", session.isForcedOfflineByUser()},
        {"accessibilityRights", accessibilityRights},
        {"autoStart", autoStart},
        {"alwaysOnTop", alwaysOnTop},
        {"docking", docking},
    };
}

} // namespace vx7::frontend::routes
