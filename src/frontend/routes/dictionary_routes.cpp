#include "src/frontend/routes/dictionary_routes.h"

#include <array>
#include <map>

#include "src/app/offline/dictionary.h"
#include "src/app/session/session.h"
#include "src/frontend/json_text.h"

namespace vx7::frontend::routes {

namespace {

void writeMethod(JsonText& json, const app::DictionaryMethod& method)
{
    json.raw('{').key("id").string(method.id()).raw(",").key("tags").raw('[');
    bool first = true;
    for (const auto& tag : method.tags()) {
        json.separate(first).string(tag);
    }
    json.raw("],").key("title").string(method.title()).raw('}');
}

void writeDictionary(JsonText& json, const app::Dictionary& dictionary)
{
    json.raw('{').key("id").string(dictionary.id()).raw(',').key("methods").raw('{');
    // Members in order of their names; of two with one name the later one counts.
    std::map<std::string_view, const app::DictionaryMethod*> methods;
    for (const auto& method : dictionary.methods()) {
        methods[method->id()] = method.get();
    }
    bool first = true;
    for (const auto& [id, method] : methods) {
        json.separate(first).key(id);
        writeMethod(json, *method);
    }
    json.raw("},").key("offline").raw('{').key("dataState").string(dataStateName(dictionary.offlineDataState()));
    if (!dictionary.downloadFailure().empty()) {
        json.raw(',').key("failure").string(dictionary.downloadFailure());
    }
    json.raw("},").key("publisher").string(dictionary.publisher()).raw(',').key("tags").raw('[');
    first = true;
    for (const auto& tag : dictionary.tags()) {
        json.separate(first).string(tag);
    }
    json.raw("],").key("title").string(dictionary.title()).raw('}');
}

void writeDictionaries(JsonText& json, const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries)
{
    std::map<std::string_view, const app::Dictionary*> byId;
    for (const auto& dictionary : dictionaries) {
        byId[dictionary->id()] = dictionary.get();
    }
    json.raw('{');
    bool first = true;
    for (const auto& [id, dictionary] : byId) {
        json.separate(first).key(id);
        writeDictionary(json, *dictionary);
    }
    json.raw('}');
}

} // namespace

std::string dictionariesJson(const std::vector<std::shared_ptr<app::Dictionary>>& dictionaries)
{
    JsonText json;
    writeDictionaries(json, dictionaries);
    return json.take();
}

std::string_view dataStateName(int state)
{
    static constexpr std::array<std::string_view, 4> names{"notDownloaded", "isDownloading", "isDownloaded",
                                                            "isUpdating"};
    return state >= 0 && state < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(state)] : "unknown";
}

lazy<std::string> DictionariesRoute::resultText(Parameters)
{
    // Asked for on every change the page hears of: written straight out, never built first.
    const auto dictionaries = session.dictionaries();
    JsonText json(dictionaries.size() * 512);
    json.raw('{').key("dictionaries");
    writeDictionaries(json, dictionaries);
    json.raw('}');
    co_return json.take();
}

lazy<nlohmann::json> OfflineActivateRoute::invoke(Parameters parameters)
{
    std::vector<std::string> ids{parameters["dict-id"]};
    auto started = co_await session.startDictionariesDownload(std::move(ids));
    co_return nlohmann::json{{"result", started}};
}

} // namespace vx7::frontend::routes
