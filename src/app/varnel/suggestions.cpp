/*
 * Fills Suggestions from the reply's entries, taking only the first entry's "words" texts; an
 * empty reply leaves the word list empty.
 */
#include "src/app/varnel/suggestions.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, Suggestions& suggestions)
{
    if (json.empty()) {
        return;
    }
    for (const auto& word : json.front().at("words")) {
        suggestions.words_.push_back(word.get<std::string>());
    }
}

} // namespace vx7::app::varnel
