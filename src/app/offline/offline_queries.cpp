// The queries of the offline store: search, completion, suggestions, articles and assets.

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/offline.h"
#include "src/app/offline/word_index.h"
#include "src/util/json_input.h"
#include "src/util/mime_type.h"
#include "src/util/util.h"

namespace vx7::app::offline {

namespace {

constexpr std::size_t maxCompletions = 10;
// Articles link to the service's two sites; without their origins the links stay in the
// program's own virtual host, where the offline assets are served.
constexpr std::string_view platformSiteOrigin = "https://varnel.valmerik.com";
constexpr std::string_view makerSiteOrigin = "https://www.valmerik.com";

// Keeps the dictionary alive while its started task runs, even if it is replaced or removed.
template <typename T>
lazy<T> holding([[maybe_unused]] std::shared_ptr<DictionaryDatabase> database, lazy<T> task)
{
    co_return co_await task;
}

} // namespace

Offline::Grouping Offline::groupMethodsByDictionary(const std::vector<std::string>& methodIds) const
{
    Grouping grouping;
    for (const auto& id : methodIds) {
        grouping[lookUp(methods, id)].push_back(id);
    }
    return grouping;
}

lazy<std::map<std::string, std::string>> Offline::search(std::string word, std::vector<std::string> methodIds)
{
    using Found = std::map<std::string, std::vector<int64_t>>;
    // Every dictionary's query is under way before the first answer is awaited.
    auto grouping = groupMethodsByDictionary(methodIds);
    std::vector<lazy<Found>> tasks;
    for (const auto& [database, ids] : grouping) {
        tasks.push_back(valmerik::_lazy::startEagerly(holding(database, database->search(word, ids))));
    }
    Found found;
    for (auto& task : tasks) {
        auto answer = co_await task;
        found.insert(answer.begin(), answer.end());
    }
    std::map<std::string, std::string> result;
    for (const auto& [methodId, entries] : found) {
        result.emplace(methodId, nlohmann::json(entries).dump());
    }
    co_return result;
}

lazy<std::vector<std::string>> Offline::wordSuggestions(std::string prefix, std::vector<std::string> methodIds)
{
    auto grouping = groupMethodsByDictionary(methodIds);
    std::vector<lazy<std::set<WordEntry>>> tasks;
    // The greatest completions of the union are among the greatest of each dictionary, so each
    // answers only as many as the result may hold.
    for (const auto& [database, ids] : grouping) {
        auto completions = database->wordSuggestions(prefix, ids, maxCompletions);
        tasks.push_back(valmerik::_lazy::startEagerly(holding(database, std::move(completions))));
    }
    std::set<WordEntry> entries;
    for (auto& task : tasks) {
        entries.merge(co_await task);
    }
    std::vector<std::string> result;
    for (auto entry = entries.rbegin(); entry != entries.rend() && result.size() < maxCompletions; ++entry) {
        result.push_back(entry->word);
    }
    co_return result;
}

lazy<std::vector<std::string>> Offline::getSuggestions(std::string methodId, std::string word)
{
    auto database = lookUp(methods, methodId);
    co_return co_await database->getSuggestions(methodId, word);
}

namespace {

// The search token comes back from the page: an array of entry ids.
std::vector<int64_t> entryIdsOf(const std::string& resultMetadata)
{
    auto token = util::parseJson(resultMetadata);
    if (!token.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + token.type_name(),
                                                 nullptr);
    }
    std::vector<int64_t> ids;
    ids.reserve(token.size());
    for (const auto& id : token) {
        ids.push_back(util::jsonInteger<int64_t>(id));
    }
    return ids;
}

} // namespace

// The entry ids alone name the article; the word does not matter.
lazy<std::vector<uint8_t>> Offline::fetchSearchResult([[maybe_unused]] std::string word, std::string methodId,
                                                      std::string resultMetadata)
{
    auto database = lookUp(methods, methodId);
    auto ids = entryIdsOf(resultMetadata);
    auto document = co_await database->fetchEntries(std::move(ids));
    auto text = util::replaceAll(std::string_view(reinterpret_cast<const char*>(document.data()), document.size()),
                                 platformSiteOrigin, "");
    text = util::replaceAll(text, makerSiteOrigin, "");
    co_return std::vector<uint8_t>(text.begin(), text.end());
}

lazy<Asset> Offline::fetchAsset(std::string name)
{
    auto found = assets.find(name);
    if (found == assets.end()) {
        name.resize(std::min(name.size(), name.find('?')));
        found = assets.find(name);
    }
    if (found == assets.end()) {
        co_return Asset("", {});
    }
    auto database = found->second;
    auto data = co_await database->fetchAsset(name);
    if (data.empty()) {
        co_return Asset("", {});
    }
    auto path = std::string_view(name).substr(0, name.find('?'));
    co_return Asset(util::mimeType(path), std::move(data));
}

} // namespace vx7::app::offline
