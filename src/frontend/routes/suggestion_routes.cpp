#include "src/frontend/routes/suggestion_routes.h"

#include "src/app/session/session.h"
#include "src/frontend/routes/method_ids.h"

namespace vx7::frontend::routes {

lazy<nlohmann::json> SuggestionsRoute::invoke(Parameters parameters)
{
    auto methodId = parameters["method-id"];
    auto token = parameters["token"];
    auto words = co_await session.getSuggestions(std::move(methodId), std::move(token));
    if (!words) {
        throw ApiException(words.error());
    }
    co_return nlohmann::json{{"suggestions", *words}};
}

lazy<nlohmann::json> AutocompleteRoute::invoke(Parameters parameters)
{
    auto query = parameters["query"];
    auto methodIds = splitMethodIds(parameters["method-ids"]);
    auto source = lookUpSource(parameters["source"]);
    auto completions = co_await session.wordSuggestions(std::move(query), std::move(methodIds), source);
    if (!completions) {
        throw ApiException(completions.error());
    }
    auto list = nlohmann::json::array();
    for (const auto& [word, type] : *completions) {
        list.push_back({{"word", word}, {"type", type}});
    }
    co_return nlohmann::json{{"completions", std::move(list)}};
}

} // namespace vx7::frontend::routes
