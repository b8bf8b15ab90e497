#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

private:
    // Whether the list is the one the last reply was written from, each record unchanged since.
    bool unchanged(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries) const;

    // The last reply and what it was written from: each record, held so that no other takes
    // its place, with its revision then.
    std::string written;
    std::vector<std::pair<std::shared_ptr<app::Dictionary>, uint64_t>> writtenFrom;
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
