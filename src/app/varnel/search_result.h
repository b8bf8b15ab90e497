#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// The reply to an online search: per method id its text, and the metadata of the whole search.
class SearchResult {
public:
    const std::vector<std::pair<std::string, std::string>>& exact() const { return exact_; }
    const std::string& resultMetadata() const { return resultMetadata_; }

private:
    friend void from_json(const nlohmann::json& json, SearchResult& result);

    std::vector<std::pair<std::string, std::string>> exact_;
    std::string resultMetadata_;
};

void from_json(const nlohmann::json& json, SearchResult& result);

} // namespace vx7::app::varnel
