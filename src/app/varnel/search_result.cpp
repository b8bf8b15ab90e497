/*
 * Fills a SearchResult from the "exact" object, one pair of member name and text per member in the
 * library's key order, and from the required "resultMetadata" text.
 */
#include "src/app/varnel/search_result.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, SearchResult& result)
{
    for (const auto& entry : json.at("exact").items()) {
        result.exact_.emplace_back(entry.key(), entry.value().get<std::string>());
    }
    result.resultMetadata_ = json.at("resultMetadata").get<std::string>();
}

} // namespace vx7::app::varnel
