#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// The spelling suggestions for one method.
class Suggestions {
public:
    const std::vector<std::string>& words() const { return words_; }

private:
    friend void from_json(const nlohmann::json& json, Suggestions& suggestions);

    std::vector<std::string> words_;
};

// Reads the words of the first element only; an empty result has none.
void from_json(const nlohmann::json& json, Suggestions& suggestions);

} // namespace vx7::app::varnel
