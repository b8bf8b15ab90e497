#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/frontend/api_route.h"

namespace vx7::app {
class Dictionary;
class DictionaryMethod;
} // namespace vx7::app

namespace vx7::frontend::routes {

// "/dictionaries": every dictionary the session knows, with methods, tags and offline state.
class DictionariesRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<std::string> resultText(Parameters parameters) override;
};

// "/offline-activate": starts the download of "dict-id"; {"result": started}.
class OfflineActivateRoute : public ApiRoute {
public:
    using ApiRoute::ApiRoute;
    lazy<nlohmann::json> invoke(Parameters parameters) override;
};

// The dictionaries as one JSON object by id (of two with one id the later one), each with its
// methods by id, tags, publisher, title and offline state.
std::string dictionariesJson(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries);
// "notDownloaded", "isDownloading", "isDownloaded", "isUpdating", else "unknown".
std::string_view dataStateName(int state);

} // namespace vx7::frontend::routes
