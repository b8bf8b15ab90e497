/*
 * Turns the page's account requests into session calls and their results into JSON. Each route
 * reads its named parameters, awaits the session, and answers true on success or throws an
 * ApiException carrying the session error.
 */
#include "src/frontend/routes/account_routes.h"

#include <array>
#include <utility>

#include "src/app/session/session.h"

namespace vx7::frontend::routes {

using app::session::StayLoggedIn;
using app::varnel::SsoProvider;

namespace {

// Throws the session error; any value is the plain success.
template <typename T>
nlohmann::json trueOrThrow(const T& result)
{
    // Relies on the result being false on failure and offering error(), as an expected-like type
    // does.
    if (!result) {
        throw ApiException(result.error());
    }
    return true;
}

} // namespace

lazy<nlohmann::json> LoginRoute::invoke(Parameters parameters)
{
    auto username = parameters["username"];
    auto password = parameters["password"];
    // Only the exact text "true" chooses to stay logged in; any other or missing value does not.
    auto stay = parameters["autoLogin"] == "true" ? StayLoggedIn::Yes : StayLoggedIn::No;
    co_return trueOrThrow(co_await session.login(std::move(username), std::move(password), stay));
}

lazy<nlohmann::json> LogoutRoute::invoke(Parameters)
{
    co_return trueOrThrow(co_await session.logout());
}

lazy<nlohmann::json> ResetRoute::invoke(Parameters parameters)
{
    co_return trueOrThrow(co_await session.resetPassword(parameters["username"]));
}

lazy<nlohmann::json> InitiateSsoRoute::invoke(Parameters parameters)
{
    static constexpr std::array<std::pair<std::string_view, SsoProvider>, 4> flavors{{
        {"uni-login", SsoProvider::UniLogin},
        {"wayf", SsoProvider::Wayf},
        {"azure", SsoProvider::Azure},
        {"google", SsoProvider::Workspace},
    }};
    auto flavor = parameters["flavor"];
    // The flavor must match one of the four names exactly; "google" selects the Workspace
    // provider.
    for (const auto& [name, provider] : flavors) {
        if (flavor == name) {
            co_return trueOrThrow(co_await session.singleSignOn(provider));
        }
    }
    // An unknown or missing flavor is reported with code 314 and the flavor text.
    throw ApiException(314, flavor + " not supported");
}

lazy<nlohmann::json> NetworksRoute::invoke(Parameters)
{
    auto available = co_await session.hasAvailableNetworks();
    if (!available) {
        throw ApiException(available.error());
    }
    // On success the session's value itself is the reply, not true.
    co_return *available;
}

} // namespace vx7::frontend::routes
