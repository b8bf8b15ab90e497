/*
 * Builds a Method from one object of the service; every member may be missing, and a missing one
 * reads as an empty text or list.
 */
#include "src/app/varnel/method.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, Method& method)
{
    auto methodTags = json.value("methodTags", std::vector<std::string>());
    auto tags = json.value("tags", std::vector<std::string>());
    auto publisher = json.value("publisher", std::string());
    auto title = json.value("title", std::string());
    auto dictionaryId = json.value("dictionaryId", std::string());
    auto methodId = json.value("methodId", std::string());
    // The reply's "tags" become the dictionary tags, and "methodTags" stay the method's own.
    method = Method(methodId, dictionaryId, title, publisher, tags, methodTags);
}

} // namespace vx7::app::varnel
