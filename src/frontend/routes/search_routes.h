#pragma once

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
