/*
 * Reads WordSuggestions from the reply's elements in iteration order, and each element requires
 * "word", "methodIds" and "type". The list is built aside and assigned only at the end, so a throw
 * midway leaves the target's old suggestions in place.
 */
#include "src/app/varnel/word_suggestions.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, WordSuggestions& suggestions)
{
    std::vector<WordSuggestion> read;
    for (const auto& element : json.items()) {
        const auto& value = element.value();
        auto word = value.at("word").get<std::string>();
        auto methodIds = value.at("methodIds").get<std::vector<std::string>>();
        auto type = value.at("type").get<std::string>();
        read.emplace_back(word, std::move(methodIds), std::move(type));
    }
    suggestions.suggestions_ = std::move(read);
}

} // namespace vx7::app::varnel
