#include "src/app/offline/offline.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <spdlog/spdlog.h>

#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/util/atomic_file.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::offline {

namespace {

// The revision a file name stands for, read as std::stoi reads it ("12abc", "+12" and " 12" are
// 12); empty for a name that does not start with a number in range.
std::optional<int> revisionOf(const std::filesystem::path& file)
{
    try {
        return std::stoi(file.stem().string());
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return std::nullopt;
}

// Every revision file of the dictionary but the open one, which its connection deletes when it
// closes, so that a removed dictionary does not come back with an older revision.
void deleteOtherRevisions(const std::string& dictId, int openRevision)
{
    auto open = dictionaryFilePath(dictId, openRevision);
    std::error_code error;
    std::filesystem::directory_iterator entries(dictionaryDirectory(dictId), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& path = entries->path();
        std::error_code typeError;
        if (path.extension() != ".dat" || path == open || !entries->is_regular_file(typeError)) {
            continue;
        }
        std::error_code removeError;
        if (!std::filesystem::remove(path, removeError) && removeError) {
            // The path holds the service's id of the dictionary.
            SPDLOG_ERROR("Could not delete dictionary file {}: {}", util::loggableOutsideText(path.string()),
                         removeError.message());
        }
    }
}

} // namespace

Offline::Offline(const TerminationFlag& app) : app(app) {}

Offline::~Offline()
{
    databases.clear();
    methods.clear();
    assets.clear();
}

lazy<bool> Offline::loadDictionaries()
{
    auto folder = offlineDictionariesDirectory();
    if (!std::filesystem::exists(folder)) {
        co_return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_directory()) {
            co_await addDictionaryFromDirectory(entry.path().stem().string());
        }
    }
    co_return true;
}

lazy<bool> Offline::addDictionaryFromDirectory(std::string dictId)
{
    // A folder whose name is no dictionary id is not the program's: treat it as absent.
    if (!isPlainDictionaryId(dictId)) {
        co_return false;
    }
    auto folder = dictionaryDirectory(dictId);
    if (!std::filesystem::exists(folder)) {
        co_return false;
    }
    // Downloads that a crash or a kill cut short; nothing is written here before this scan.
    util::AtomicFile::removeLeftovers(folder);
    int revision = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".dat") {
            revision = std::max(revision, revisionOf(entry.path()).value_or(0));
        }
    }
    if (revision >= 1) {
        co_await addDictionary(dictId, revision);
    }
    co_return true;
}

lazy<bool> Offline::addDictionary(std::string dictId, int revision)
{
    co_await changes.lock();
    std::unique_lock<AsyncMutex> lock(changes, std::adopt_lock);
    co_return co_await addDictionaryLocked(std::move(dictId), revision);
}

lazy<bool> Offline::addDictionaryLocked(std::string dictId, int revision)
{
    auto found = databases.find(dictId);
    bool replacement = found != databases.end();
    if (replacement && found->second->revision() == revision) {
        co_return false;
    }
    try {
        auto database = std::make_shared<DictionaryDatabase>(app, dictionaryFilePath(dictId, revision), revision);
        co_await database->open();
        databases[dictId] = database;
        for (const auto& method : database->methods()) {
            methods[method->id()] = database;
        }
        if (replacement) {
            co_await reloadAssets();
        } else {
            co_await loadAssets(database);
        }
        co_return true;
    } catch (const std::exception& e) {
        // The service chose the id and the revision; a log-in may be running meanwhile.
        SPDLOG_ERROR("Failed adding dictionary {} revision {}: {}", util::loggableOutsideText(dictId),
                     util::loggableOutsideText(std::to_string(revision)), e.what());
    }
    co_return false;
}

lazy<bool> Offline::removeDictionary(std::string dictId)
{
    co_await changes.lock();
    std::unique_lock<AsyncMutex> lock(changes, std::adopt_lock);
    co_return co_await removeDictionaryLocked(std::move(dictId));
}

lazy<bool> Offline::removeDictionaryLocked(std::string dictId)
{
    auto found = databases.find(dictId);
    if (found == databases.end()) {
        SPDLOG_ERROR("Failed removing dictionary {}", util::loggableOutsideText(dictId));
        co_return false;
    }
    auto database = found->second;
    for (const auto& method : database->methods()) {
        methods.erase(method->id());
    }
    database->markForDeletion();
    deleteOtherRevisions(dictId, database->revision());
    databases.erase(found);
    co_await reloadAssets();
    co_return true;
}

std::vector<std::shared_ptr<DictionaryDatabase>> Offline::dictionaries() const
{
    std::vector<std::shared_ptr<DictionaryDatabase>> result;
    result.reserve(databases.size());
    for (const auto& [id, database] : databases) {
        result.push_back(database);
    }
    return result;
}

std::shared_ptr<DictionaryDatabase> Offline::dictionary(std::string_view id) const
{
    auto found = databases.find(id);
    return found == databases.end() ? nullptr : found->second;
}

lazy<bool> Offline::loadAssets(std::shared_ptr<DictionaryDatabase> database)
{
    auto names = co_await database->loadAssets();
    std::size_t added = 0;
    for (const auto& name : names) {
        added += assets.try_emplace(name, database).second ? 1 : 0;
    }
    // The id is the file's, the revision the service's.
    SPDLOG_INFO("Loaded {} of {} assets in dictionary {}, rev {}", added, names.size(),
                util::loggableOutsideText(database->id()),
                util::loggableOutsideText(std::to_string(database->revision())));
    co_return true;
}

lazy<bool> Offline::reloadAssets()
{
    SPDLOG_INFO("A dictionary was replaced. Reloading assets");
    assets.clear();
    // A snapshot: the walk waits, and the map may change meanwhile.
    for (const auto& database : dictionaries()) {
        co_await loadAssets(database);
    }
    co_return true;
}

} // namespace vx7::app::offline
