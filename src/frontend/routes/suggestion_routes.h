#pragma once

#include "src/frontend/api_route.h"

namespace vx7::frontend::routes {

// "/suggestions": other words for one method of a search ("method-id", "token").
class SuggestionsRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// "/autocomplete": completions of "query" over the "method-ids".
class AutocompleteRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

} // namespace vx7::frontend::routes
