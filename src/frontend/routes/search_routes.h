#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "src/frontend/api_route.h"

namespace vx7::app::session {
class SearchResults;
// The "/search" value: {"methods":{id: text}, "token": token}.
void to_json(nlohmann::json& json, const SearchResults& results);
} // namespace vx7::app::session

namespace vx7::frontend::routes {

// "/search": "query" over the "method-ids".
class SearchRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/article": the HTML of one method's result ("method-id", "data", "token").
class ArticleRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// Where a downloaded dictionary's article asks for its assets: the same paths under this folder,
// answered by the downloaded dictionaries whatever the online state. A folder, not a query
// parameter, so that addresses relative to the article's style sheets keep it.
inline constexpr std::string_view downloadedAssetsPrefix = "/assets/~downloaded/";

// Every path under "/assets/", query included, fetched by the session; a session error is the
// error reply (404), an exception passes on.
class AssetRoute : public Route {
public:
    explicit AssetRoute(app::session::Session& session) : session(session) {}
    lazy<Response> route(std::string url) override;

private:
    app::session::Session& session;
};

} // namespace vx7::frontend::routes
