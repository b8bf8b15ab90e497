#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/asset.h"
#include "src/app/offline/async_mutex.h"
#include "src/util/lazy.h"

namespace vx7::app {
class TerminationFlag;
}

namespace vx7::app::offline {

class DictionaryDatabase;

// The offline dictionaries installed on this machine: the newest revision of each, opened, with
// indexes by dictionary id, method id and asset name, and the queries answered from them.
// Used on the main thread only.
class Offline {
public:
    explicit Offline(const TerminationFlag& app);
    ~Offline();
    Offline(const Offline&) = delete;
    Offline& operator=(const Offline&) = delete;

    // Opens every dictionary found on disk, one after another; false without a dictionaries folder.
    lazy<bool> loadDictionaries();
    // Opens the highest revision in the dictionary's folder; false when the folder is missing.
    lazy<bool> addDictionaryFromDirectory(std::string dictId);
    // Opens that revision in place of the open one; false when it is open already or fails.
    lazy<bool> addDictionary(std::string dictId, int revision);
    // Closes the dictionary and deletes its files once nothing uses it any more.
    lazy<bool> removeDictionary(std::string dictId);

    std::vector<std::shared_ptr<DictionaryDatabase>> dictionaries() const;
    std::shared_ptr<DictionaryDatabase> dictionary(std::string_view id) const;

    // Method id to the compact JSON array of the entry ids found; methods without hits are absent.
    lazy<std::map<std::string, std::string>> search(std::string word, std::vector<std::string> methodIds);
    // At most ten completions, highest weight first.
    lazy<std::vector<std::string>> wordSuggestions(std::string prefix, std::vector<std::string> methodIds);
    // Words near the given one in one method.
    lazy<std::vector<std::string>> getSuggestions(std::string methodId, std::string word);

    // The article of entries that a search found (resultMetadata is its JSON array of ids).
    lazy<std::vector<uint8_t>> fetchSearchResult(std::string word, std::string methodId, std::string resultMetadata);
    // The asset of a request path beginning with "/assets/"; an empty asset when none has it.
    lazy<Asset> fetchAsset(std::string name);

private:
    using DatabaseMap = std::map<std::string, std::shared_ptr<DictionaryDatabase>, std::less<>>;
    using Grouping = std::map<std::shared_ptr<DictionaryDatabase>, std::vector<std::string>>;

    lazy<bool> addDictionaryLocked(std::string dictId, int revision);
    lazy<bool> removeDictionaryLocked(std::string dictId);
    lazy<bool> loadAssets(std::shared_ptr<DictionaryDatabase> database);
    lazy<bool> reloadAssets();
    Grouping groupMethodsByDictionary(const std::vector<std::string>& methodIds) const;

    DatabaseMap assets;
    DatabaseMap methods;
    DatabaseMap databases;
    const TerminationFlag& app;
    // Additions and removals take turns, so that they never see each other half done.
    AsyncMutex changes;
};

} // namespace vx7::app::offline
