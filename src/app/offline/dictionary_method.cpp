/*
 * Builds DictionaryMethod values and converts them to and from nlohmann JSON objects holding id,
 * title and tags; the dictionary is held only weakly.
 */
#include "src/app/offline/dictionary_method.h"

#include <nlohmann/json.hpp>

namespace vx7::app {

DictionaryMethod::DictionaryMethod(std::string_view id, std::string_view title, std::span<const std::string> tags,
                                   std::shared_ptr<Dictionary> dictionary)
    : id_(id), title_(title), tags_(tags.begin(), tags.end()), dictionary_(std::move(dictionary))
{
}

void to_json(nlohmann::json& json, const DictionaryMethod& method)
{
    json = nlohmann::json{
        {"id", method.id()},
        {"title", method.title()},
        {"tags", std::vector<std::string>(method.tags().begin(), method.tags().end())},
    };
}

void from_json(const nlohmann::json& json, std::shared_ptr<DictionaryMethod>& method)
{
    // at throws for a missing key, so tags is checked first, then title, then id; the method comes
    // back with no dictionary until setDictionary is called.
    auto tags = json.at("tags").get<std::vector<std::string>>();
    auto title = json.at("title").get<std::string>();
    auto id = json.at("id").get<std::string>();
    method = std::make_shared<DictionaryMethod>(id, title, tags, nullptr);
}

} // namespace vx7::app
