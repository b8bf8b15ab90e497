#include <spdlog/spdlog.h>

#include "src/app/offline/dictionary_database.h"
#include "src/app/session/json_input.h"
#include "src/app/session/session.h"
#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"
#include "src/util/json_file.h"

namespace vx7::app::session {

namespace {

std::filesystem::path offlineFile(std::string_view name)
{
    return platform::dataDirectory() / "offline" / name;
}

// An object whose members are arrays of strings.
template <typename Tags>
std::map<std::string, Tags> readTagFile(std::string_view name)
{
    auto json = readJsonInputFile(offlineFile(name));
    if (!json.is_object()) {
        throw std::runtime_error(fmt::format("{} holds a JSON {}, not an object", name, json.type_name()));
    }
    std::map<std::string, Tags> tags;
    for (const auto& [key, value] : json.items()) {
        tags.emplace(key, value.template get<Tags>());
    }
    return tags;
}

} // namespace

lazy<bool> Session::populateDictionaries()
{
    DictionaryMap dictionaries;
    MethodMap methods;
    co_await populateOnlineDictionaries(dictionaries, methods);
    co_await populateOfflineDictionaries(dictionaries, methods);
    co_await populateOfflineInfo(dictionaries);
    // A download that goes on across the new lists is still shown as under way.
    for (auto& [id, dictionary] : dictionaries) {
        auto known = dictionaries_.find(id);
        if (known == dictionaries_.end() || !downloadManager.isPending(id)) {
            continue;
        }
        auto state = known->second->offlineDataState();
        if (state == Dictionary::isDownloading || state == Dictionary::isUpdating) {
            dictionary->setOfflineDataState(state);
        }
    }
    dictionaries_ = std::move(dictionaries);
    methods_ = std::move(methods);
    notify(SessionEvent::DictionariesChanged);
    saveDictionaryTags();
    saveMethodTags();
    saveKnownDictionariesToDisk();
    co_return true;
}

void Session::clearDictionaries()
{
    dictionaries_.clear();
    methods_.clear();
}

lazy<bool> Session::populateOnlineDictionaries(DictionaryMap& dictionaries, MethodMap& methods)
{
    if (!online) {
        populateDictionariesFromLastKnown(loadLastKnownDictionariesFromDisk(), dictionaries, methods);
        co_return true;
    }
    auto packages = co_await varnel.getPackage();
    if (!packages) {
        SPDLOG_WARN("Getting packages failed: {}", packages.error());
        co_return false;
    }
    populateDictionariesFromPackages(*packages, dictionaries, methods);
    co_return true;
}

void Session::populateDictionariesFromPackages(const std::vector<varnel::PackageEntry>& packages,
                                               DictionaryMap& dictionaries, MethodMap& methods)
{
    for (const auto& package : packages) {
        DictionaryMap local;
        bool namesDirection = package.directions().size() >= 2;
        for (const auto& direction : package.directions()) {
            for (const auto& method : direction.methods()) {
                auto& dictionary = local[std::string(method.dictionaryId())];
                if (!dictionary) {
                    dictionary = std::make_shared<Dictionary>(method.dictionaryId(), method.title(), method.publisher());
                }
                std::string title(method.title());
                if (namesDirection) {
                    title += fmt::format(" ({})", direction.title());
                }
                auto record = std::make_shared<DictionaryMethod>(method.methodId(), title, method.methodTags(), dictionary);
                for (const auto& tag : method.dictionaryTags()) {
                    dictionary->addTag(tag);
                }
                dictionary->addMethod(record);
                methods.insert_or_assign(std::string(method.methodId()), record);
            }
        }
        for (auto& [id, dictionary] : local) {
            if (dictionary->tags().empty()) {
                // The service's id; a log-in runs the population.
                SPDLOG_WARN("Varnel dictionary {} has no tags", util::loggableOutsideText(id));
            }
            dictionaries.insert_or_assign(id, dictionary);
        }
    }
}

void Session::populateDictionariesFromLastKnown(const std::vector<std::shared_ptr<Dictionary>>& known,
                                                DictionaryMap& dictionaries, MethodMap& methods)
{
    for (const auto& dictionary : known) {
        if (!dictionaries.emplace(dictionary->id(), dictionary).second) {
            continue;
        }
        for (const auto& method : dictionary->methods()) {
            method->setDictionary(dictionary);
            methods.insert_or_assign(std::string(method->id()), method);
        }
    }
}

lazy<bool> Session::populateOfflineDictionaries(DictionaryMap& dictionaries, MethodMap& methods)
{
    auto dictionaryTags = loadDictionaryTags();
    auto methodTags = loadMethodTags();
    for (const auto& database : offline.dictionaries()) {
        std::string id(database->id());
        if (auto found = dictionaries.find(id); found != dictionaries.end()) {
            found->second->setOfflineDataState(Dictionary::isDownloaded);
            continue;
        }
        auto dictionary = std::make_shared<Dictionary>(id, database->title(), database->publisher());
        dictionary->setOfflineDataState(Dictionary::isDownloaded);
        for (const auto& method : database->methods()) {
            std::vector<std::string> tags;
            if (auto found = methodTags.find(method->id()); found != methodTags.end()) {
                tags = found->second;
            } else {
                SPDLOG_WARN("Method {} contains no tags", util::loggableOutsideText(method->id()));
            }
            auto record = std::make_shared<DictionaryMethod>(method->id(), method->title(), tags, dictionary);
            dictionary->addMethod(record);
            methods.insert_or_assign(method->id(), record);
        }
        if (auto found = dictionaryTags.find(id); found != dictionaryTags.end()) {
            for (const auto& tag : found->second) {
                dictionary->addTag(tag);
            }
        } else {
            SPDLOG_WARN("Dictionary {} contains no tags", util::loggableOutsideText(id));
        }
        dictionaries.insert_or_assign(id, dictionary);
    }
    co_return true;
}

lazy<bool> Session::populateOfflineInfo(DictionaryMap& dictionaries)
{
    if (!online) {
        co_return false;
    }
    auto listed = co_await varnel.getDictionaries();
    if (!listed) {
        SPDLOG_ERROR("Getting the offline dictionary list failed: {}", listed.error().loggableMessage());
        co_return false;
    }
    for (const auto& [id, entry] : *listed) {
        if (auto found = dictionaries.find(id); found != dictionaries.end()) {
            found->second->setAutoDownload(entry.autoDownload());
        }
    }
    co_return true;
}

std::vector<std::shared_ptr<Dictionary>> Session::loadLastKnownDictionariesFromDisk()
{
    try {
        return readDictionariesFile(knownDictionariesPath());
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error loading dictionary list: {}", e.what());
        return {};
    }
}

void Session::saveKnownDictionariesToDisk()
{
    try {
        writeDictionariesFile(knownDictionariesPath(), dictionaries_);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error saving dictionary list: {}", e.what());
    }
}

std::map<std::string, std::set<std::string>> Session::loadDictionaryTags()
{
    try {
        return readTagFile<std::set<std::string>>("dictionary-tags.json");
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error loading dictionary tags: {}", e.what());
        return {};
    }
}

void Session::saveDictionaryTags()
{
    try {
        nlohmann::json tags = nlohmann::json::object();
        for (const auto& [id, dictionary] : dictionaries_) {
            tags[id] = dictionary->tags();
        }
        util::writeJsonFile(offlineFile("dictionary-tags.json"), tags);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error saving dictionary tags: {}", e.what());
    }
}

std::map<std::string, std::vector<std::string>> Session::loadMethodTags()
{
    try {
        return readTagFile<std::vector<std::string>>("method-tags.json");
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error loading method tags: {}", e.what());
        return {};
    }
}

void Session::saveMethodTags()
{
    try {
        nlohmann::json tags = nlohmann::json::object();
        for (const auto& [id, method] : methods_) {
            auto list = method->tags();
            tags[id] = std::vector<std::string>(list.begin(), list.end());
        }
        util::writeJsonFile(offlineFile("method-tags.json"), tags);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error storing method tags: {}", e.what());
    }
}

} // namespace vx7::app::session
