#include <spdlog/spdlog.h>

#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/session/session.h"
#include "src/platform/http.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::session {

lazy<bool> Session::autoDownloadDictionaries()
{
    if (!online) {
        co_return false;
    }
    // The member may be replaced while this waits; the copy keeps the records alive.
    auto dictionaries = dictionaries_;
    std::vector<std::string> selection;
    std::optional<std::map<std::string, varnel::OfflineDictionary>> listed;
    for (const auto& [id, dictionary] : dictionaries) {
        if (!dictionary->autoDownload()) {
            continue;
        }
        if (dictionary->offlineDataState() == Dictionary::notDownloaded) {
            selection.push_back(id);
            continue;
        }
        if (dictionary->offlineDataState() != Dictionary::isDownloaded) {
            continue;
        }
        auto installed = offline.dictionary(id);
        if (!listed) {
            if (auto answer = co_await varnel.getDictionaries()) {
                listed = std::move(*answer);
            }
        }
        if (!listed) {
            continue;
        }
        auto entry = listed->find(id);
        // A record marked downloaded whose file is gone is fetched again.
        if (entry != listed->end() && (!installed || entry->second.revision() > installed->revision())) {
            selection.push_back(id);
        }
    }
    co_await startDictionariesDownload(std::move(selection));
    co_return true;
}

lazy<void> Session::downloadInBackground(std::string url, std::string dictionaryId, int revision)
{
    std::string_view failure;
    try {
        auto installed = offline.dictionary(dictionaryId);
        if (!installed || installed->revision() < revision) {
            dictionaries_.at(dictionaryId)->setDownloadFailure({});
            dictionaries_.at(dictionaryId)->setOfflineDataState(installed ? Dictionary::isUpdating
                                                                          : Dictionary::isDownloading);
            notify(SessionEvent::DictionariesChanged);
            if (!co_await downloadManager.download(dictionaryId, revision, url)) {
                co_return;
            }
        }
        co_await offline.addDictionary(dictionaryId, revision);
        bool isInstalled = offline.dictionary(dictionaryId) != nullptr;
        dictionaries_.at(dictionaryId)->setOfflineDataState(isInstalled ? Dictionary::isDownloaded
                                                                        : Dictionary::notDownloaded);
        notify(SessionEvent::DictionariesChanged);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Error while downloading dictionary {}, rev {}: {}", util::loggableOutsideText(dictionaryId),
                     util::loggableOutsideText(std::to_string(revision)), e.what());
        const auto* http = dynamic_cast<const platform::HttpError*>(&e);
        failure = http ? platform::httpFailureName(http->failure()) : "failed";
    }
    if (!failure.empty()) {
        // An older revision that stays installed is still usable. The page shows the record's
        // state and why the download failed, so both are told.
        bool isInstalled = offline.dictionary(dictionaryId) != nullptr;
        auto& dictionary = dictionaries_.at(dictionaryId);
        dictionary->setOfflineDataState(isInstalled ? Dictionary::isDownloaded : Dictionary::notDownloaded);
        dictionary->setDownloadFailure(failure);
        notify(SessionEvent::DictionariesChanged);
    }
}

void Session::backgroundDownloadFailed(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Background download failed with exception: {}", e.what());
    } catch (...) {
        SPDLOG_ERROR("Background download failed with unknown exception");
    }
}

lazy<bool> Session::startDictionariesDownload(std::vector<std::string> dictionaryIds)
{
    if (dictionaryIds.empty()) {
        co_return true;
    }
    auto listed = co_await varnel.getDictionaries();
    if (!listed) {
        SPDLOG_ERROR("Error getting offline dictionary info: {} ({})", listed.error().loggableMessage(),
                     listed.error().code());
        co_return false;
    }
    std::set<std::string> distinct(dictionaryIds.begin(), dictionaryIds.end());
    for (const auto& id : distinct) {
        const auto& entry = listed->at(id);
        // The id becomes a folder name.
        if (!offline::isPlainDictionaryId(id)) {
            SPDLOG_ERROR("Skipped the dictionary with the unusable id {}", util::loggableOutsideText(id));
            continue;
        }
        detach(withErrorHandler(downloadInBackground(std::string(entry.url()), id, entry.revision()),
                                &Session::backgroundDownloadFailed));
    }
    co_return true;
}

lazy<bool> Session::removeDictionary(std::string dictionaryId)
{
    auto found = dictionaries_.find(dictionaryId);
    if (found == dictionaries_.end()) {
        SPDLOG_ERROR("Unknown dictionary id {}", util::loggableOutsideText(dictionaryId));
        co_return false;
    }
    auto dictionary = found->second;
    co_await offline.removeDictionary(dictionaryId);
    dictionary->setOfflineDataState(Dictionary::notDownloaded);
    co_return true;
}

lazy<bool> Session::submitOfflineLog(nlohmann::json log)
{
    auto submitted = co_await varnel.submitOfflineLog(std::move(log));
    if (!submitted) {
        SPDLOG_ERROR("Upload failed with error: {}", submitted.error());
        co_return false;
    }
    co_return *submitted;
}

} // namespace vx7::app::session
