#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/offline/database_method.h"
#include "src/app/offline/dictionary_cache.h"
#include "src/app/offline/word_entry.h"
#include "src/util/collator.h"
#include "src/util/lazy.h"
#include "src/util/sqlite/database.h"

namespace vx7::app {
class TerminationFlag;
}

namespace vx7::app::offline {

// The reader of one downloaded dictionary file (one revision), opened read-only. Always owned
// through std::shared_ptr. Every operation starts and ends on the main thread; only the
// statements run on the pool. Failures are exceptions for the caller; nothing is logged here.
class DictionaryDatabase {
public:
    DictionaryDatabase(const TerminationFlag& app, const std::filesystem::path& path, int revision);
    DictionaryDatabase(const DictionaryDatabase&) = delete;
    DictionaryDatabase& operator=(const DictionaryDatabase&) = delete;

    // Checks the tables, then loads metadata, information and methods. Must complete before
    // any other operation.
    lazy<void> open();
    lazy<void> loadMetadata();
    lazy<void> loadInfo();
    lazy<void> loadMethods();

    std::string_view id() const { return id_; }
    std::string_view publisher() const { return publisher_; }
    std::string_view title() const { return title_; }
    int revision() const { return revision_; }
    const std::vector<std::shared_ptr<DatabaseMethod>>& methods() const { return methods_; }

    // The file is deleted once the connection closes, that is when the last holder lets go.
    void markForDeletion();

    // The article: the metadata's prefix, the entries (inflated) joined by its middle part, and
    // its suffix, in the order the entries statement yields them.
    lazy<std::vector<uint8_t>> fetchEntries(std::vector<int64_t> ids);
    // Entry ids per method id of the lower-cased query. Both arguments are read only before the
    // operation first suspends.
    lazy<std::map<std::string, std::vector<int64_t>>> search(const std::string& query,
                                                             const std::vector<std::string>& methodIds);

    lazy<std::vector<std::string>> loadAssets();
    // Empty when the file has no such asset. The name is read only before the first suspension.
    lazy<std::vector<uint8_t>> fetchAsset(std::string_view name);
    lazy<std::vector<std::string>> getSuggestions(std::string methodId, std::string word);
    // With a limit, only that many of the greatest completions.
    lazy<std::set<WordEntry>> wordSuggestions(std::string prefix, std::vector<std::string> methodIds,
                                              std::size_t limit = allCompletions);

private:
    lazy<void> checkTables();
    std::vector<std::string> methodKeysOf(const std::vector<std::string>& methodIds);

    std::shared_ptr<util::sqlite::Database> db;
    std::map<std::string, std::string> methodKeys;
    std::map<std::string, std::string> methodIdsByKey;
    std::string id_;
    std::string publisher_;
    std::string title_;
    std::string subtitle;
    std::string copyright;
    std::string edition;
    std::string engine = "default";
    std::string compression = "deflate";
    std::string htmlVersion = "0";
    std::string htmlPrefix;
    std::string htmlMiddle;
    std::string htmlSuffix;
    std::vector<std::shared_ptr<DatabaseMethod>> methods_;
    std::shared_ptr<DictionaryCache> cache;
    util::Collator collator;
    std::optional<std::vector<std::string>> assetNames;
    int revision_;
};

} // namespace vx7::app::offline
