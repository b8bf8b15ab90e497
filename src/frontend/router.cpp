/*
 * Builds the table of routes once and sends each request URL to exactly one of them. The
 * constructor registers the API routes by exact path, keeps the asset route apart from the map,
 * then adds the web application from the built-in archive, a folder or a remote server. Dispatch
 * looks up the path without query or fragment in the map, then tries the "/assets/" prefix, then
 * the remote route.
 */
#include "src/frontend/router.h"

#include <string_view>

#include <spdlog/spdlog.h>

#include "src/frontend/file_system_importer.h"
#include "src/frontend/routes/account_routes.h"
#include "src/frontend/routes/dictionary_routes.h"
#include "src/frontend/routes/remote_content_route.h"
#include "src/frontend/routes/search_routes.h"
#include "src/frontend/routes/set_setting_route.h"
#include "src/frontend/routes/state_route.h"
#include "src/frontend/routes/status_routes.h"
#include "src/frontend/routes/suggestion_routes.h"
#include "src/frontend/routes/support_request_route.h"
#include "src/frontend/tar_importer.h"
#include "src/frontend/web_app_archive.h"
#include "src/platform/platform.h"
#include "src/util/inflate.h"

namespace vx7::frontend {

using namespace routes;

Router::Router(app::session::Session& session, Frontend& frontend)
{
    assetRoute = std::make_unique<AssetRoute>(session);
    addRoute("/accessibility-rights", std::make_unique<AccessibilityRightsRoute>(session));
    addRoute("/article", std::make_unique<ArticleRoute>(session));
    addRoute("/autocomplete", std::make_unique<AutocompleteRoute>(session));
    addRoute("/check-connection", std::make_unique<CheckConnectionRoute>(session));
    addRoute("/dictionaries", std::make_unique<DictionariesRoute>(session));
    addRoute("/initiate-sso", std::make_unique<InitiateSsoRoute>(session));
    addRoute("/login", std::make_unique<LoginRoute>(session));
    addRoute("/logout", std::make_unique<LogoutRoute>(session));
    addRoute("/networks", std::make_unique<NetworksRoute>(session));
    addRoute("/offline-activate", std::make_unique<OfflineActivateRoute>(session));
    addRoute("/ping", std::make_unique<PingRoute>());
    addRoute("/reset", std::make_unique<ResetRoute>(session));
    addRoute("/search", std::make_unique<SearchRoute>(session));
    addRoute("/set-setting", std::make_unique<SetSettingRoute>(session, frontend));
    addRoute("/state", std::make_unique<StateRoute>(session, frontend));
    addRoute("/suggestions", std::make_unique<SuggestionsRoute>(session));
    addRoute("/support-request", std::make_unique<SupportRequestRoute>(session));
    importWebApplication();
}

Router::~Router()
{
    // Destroys the two single routes before the map of routes goes with the other members.
    remoteRoute.reset();
    assetRoute.reset();
}

void Router::importWebApplication()
{
    // A missing setting counts as an empty one and selects the archive built into the program.
    auto webContent = platform::getSettingsValue("webContent").value_or("");
    if (webContent.empty()) {
        auto archive = webAppArchive();
        // The built-in archive is decompressed whole and then read as tar; its size is narrowed to
        // 32 bits for gunzip.
        auto inflated = util::gunzip(archive.data(), static_cast<uint32_t>(archive.size()));
        TarImporter().import(*this, inflated);
        return;
    }
    SPDLOG_INFO("webContent variable detected in settings. Frontend path has been set to url: {}", webContent);
    // Any value starting with "http", so "https" too, is taken as a server base URL; anything else
    // is a folder path.
    if (webContent.starts_with("http")) {
        remoteRoute = std::make_unique<RemoteContentRoute>(webContent);
    } else {
        FileSystemImporter().import(*this, webContent);
    }
}

void Router::addRoute(const std::string& path, std::unique_ptr<Route> route)
{
    routes[path] = std::move(route);
}

lazy<Response> Router::route(std::string url)
{
    // The path is the URL up to the first '?' or '#', or the whole URL when neither occurs;
    // "/search?query=a" gives "/search". The route still receives the full URL with its query.
    auto path = std::string_view(url).substr(0, url.find_first_of("?#"));
    if (auto found = routes.find(std::string(path)); found != routes.end()) {
        co_return co_await found->second->route(url);
    }
    // Checked on the full URL and only after the exact paths, so a route registered at a path
    // under "/assets/" is chosen first.
    if (url.starts_with("/assets/")) {
        co_return co_await assetRoute->route(url);
    }
    if (remoteRoute) {
        co_return co_await remoteRoute->route(url);
    }
    // Without a remote route every unmatched URL gets this error reply.
    co_return Response("Not found");
}

} // namespace vx7::frontend
