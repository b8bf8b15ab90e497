#include "src/frontend/routes/dictionary_routes.h"

#include <array>

#include "src/app/offline/dictionary.h"
#include "src/app/session/session.h"

namespace vx7::frontend::routes {

nlohmann::json dictionariesToJson(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries)
{
    auto json = nlohmann::json::object();
    for (const auto& dictionary : dictionaries) {
        json[dictionary->id()] = dictionaryToJson(*dictionary);
    }
    return json;
}

nlohmann::json dictionaryToJson(const app::Dictionary& dictionary)
{
    auto methods = nlohmann::json::object();
    for (const auto& method : dictionary.methods()) {
        methods[std::string(method->id())] = methodToJson(*method);
    }
    return nlohmann::json{
        {"id", dictionary.id()},
        {"title", dictionary.title()},
        {"publisher", dictionary.publisher()},
        {"tags", dictionary.tags()},
        {"methods", std::move(methods)},
        {"offline", {{"dataState", dataStateName(dictionary.offlineDataState())}}},
    };
}

nlohmann::json methodToJson(const app::DictionaryMethod& method)
{
    // The stored form of a method is the page's form.
    return method;
}

std::string_view dataStateName(int state)
{
    static constexpr std::array<std::string_view, 4> names{"notDownloaded", "isDownloading", "isDownloaded",
                                                            "isUpdating"};
    return state >= 0 && state < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(state)] : "unknown";
}

lazy<nlohmann::json> DictionariesRoute::invoke(Parameters)
{
    co_return nlohmann::json{{"dictionaries", dictionariesToJson(session.dictionaries())}};
}

lazy<nlohmann::json> OfflineActivateRoute::invoke(Parameters parameters)
{
    std::vector<std::string> ids{parameters["dict-id"]};
    auto started = co_await session.startDictionariesDownload(std::move(ids));
    co_return nlohmann::json{{"result", started}};
}

} // namespace vx7::frontend::routes
