/*
 * Builds dictionary records and turns them into JSON and back. Every change to a record bumps its
 * revision. from_json links each method to its new record before adding it. Lists of records and
 * the dictionaries file are JSON objects keyed by id, and reading takes the values of any
 * container in order.
 */
#include "src/app/offline/dictionary.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "src/util/json_file.h"

namespace vx7::app {

Dictionary::Dictionary(std::string_view id, std::string_view title, std::string_view publisher)
    : id_(id), title_(title), publisher_(publisher)
{
}

void Dictionary::addMethod(std::shared_ptr<DictionaryMethod> method)
{
    methods_.push_back(std::move(method));
    ++revision_;
}

void Dictionary::addTag(std::string_view tag)
{
    // A tag already present is kept once, but the revision still changes.
    tags_.emplace(tag);
    ++revision_;
}

bool Dictionary::hasTag(std::string_view tag) const
{
    // The std::string is built because the set's default comparator cannot look up a string_view.
    return tags_.contains(std::string(tag));
}

std::shared_ptr<DictionaryMethod> Dictionary::method(std::string_view id) const
{
    auto found = std::find_if(methods_.begin(), methods_.end(), [&](const auto& m) { return m->id() == id; });
    return found == methods_.end() ? nullptr : *found;
}

void to_json(nlohmann::json& json, const Dictionary& dictionary)
{
    auto methods = nlohmann::json::object();
    for (const auto& method : dictionary.methods()) {
        // Keyed by method id, so methods sharing an id collapse into the last one written.
        methods[std::string(method->id())] = *method;
    }
    json = nlohmann::json{
        {"id", dictionary.id()},
        {"title", dictionary.title()},
        {"publisher", dictionary.publisher()},
        {"tags", dictionary.tags()},
        {"methods", std::move(methods)},
    };
}

// Iterating a JSON value gives the values of an object, the elements of an array, nothing for
// null and a plain value once: the reader relies on exactly that.
void from_json(const nlohmann::json& json, std::shared_ptr<Dictionary>& dictionary)
{
    auto publisher = json.at("publisher").get<std::string>();
    auto title = json.at("title").get<std::string>();
    auto id = json.at("id").get<std::string>();
    auto record = std::make_shared<Dictionary>(id, title, publisher);
    for (const auto& tag : json.at("tags")) {
        record->addTag(tag.get<std::string>());
    }
    for (const auto& value : json.at("methods")) {
        auto method = value.get<std::shared_ptr<DictionaryMethod>>();
        method->setDictionary(record);
        record->addMethod(std::move(method));
    }
    // Assigned only after every member is read, so a throw midway leaves the caller's pointer
    // unchanged.
    dictionary = std::move(record);
}

void to_json(nlohmann::json& json, const std::vector<std::shared_ptr<Dictionary>>& dictionaries)
{
    json = nlohmann::json::object();
    for (const auto& dictionary : dictionaries) {
        // Records with the same id overwrite one another, and the last in the vector wins.
        json[dictionary->id()] = *dictionary;
    }
}

void from_json(const nlohmann::json& json, std::vector<std::shared_ptr<Dictionary>>& dictionaries)
{
    for (const auto& value : json) {
        dictionaries.push_back(value.get<std::shared_ptr<Dictionary>>());
    }
}

void writeDictionariesFile(const std::filesystem::path& path,
                           const std::map<std::string, std::shared_ptr<Dictionary>>& dictionaries)
{
    auto json = nlohmann::json::object();
    for (const auto& [id, dictionary] : dictionaries) {
        // Members are named by the map key, not by the record's own id.
        json[id] = *dictionary;
    }
    util::writeJsonFile(path, json);
}

std::vector<std::shared_ptr<Dictionary>> readDictionariesFile(const std::filesystem::path& path)
{
    // This form of exists() throws filesystem_error on an unreadable path instead of reporting it
    // as missing.
    if (!std::filesystem::exists(path)) {
        return {};
    }
    return util::readJsonFile(path).get<std::vector<std::shared_ptr<Dictionary>>>();
}

} // namespace vx7::app
