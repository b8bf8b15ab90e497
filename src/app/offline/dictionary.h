#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/offline/dictionary_method.h"

namespace vx7::app {

// A dictionary that the session knows of, with its methods and the state of its offline file.
class Dictionary {
public:
    // Values of offlineDataState.
    static constexpr int32_t notDownloaded = 0;
    static constexpr int32_t isDownloading = 1;
    static constexpr int32_t isDownloaded = 2;
    static constexpr int32_t isUpdating = 3;

    Dictionary(std::string_view id, std::string_view title, std::string_view publisher);

    const std::string& id() const { return id_; }
    // Changes with every change of what the record holds.
    uint64_t revision() const { return revision_; }
    const std::string& title() const { return title_; }
    const std::string& publisher() const { return publisher_; }
    const std::vector<std::shared_ptr<DictionaryMethod>>& methods() const { return methods_; }
    const std::set<std::string>& tags() const { return tags_; }
    int32_t offlineDataState() const { return offlineDataState_; }
    void setOfflineDataState(int32_t state)
    {
        offlineDataState_ = state;
        ++revision_;
    }
    bool autoDownload() const { return autoDownload_; }
    void setAutoDownload(bool autoDownload)
    {
        autoDownload_ = autoDownload;
        ++revision_;
    }
    // Why the last download failed, in the web application's words ("noAnswer", "failed" ...);
    // empty when it did not. Kept in memory only.
    const std::string& downloadFailure() const { return downloadFailure_; }
    void setDownloadFailure(std::string_view failure)
    {
        downloadFailure_ = failure;
        ++revision_;
    }

    // Does not check for a method of the same id.
    void addMethod(std::shared_ptr<DictionaryMethod> method);
    void addTag(std::string_view tag);
    bool hasTag(std::string_view tag) const;
    // The first method of that id, or empty.
    std::shared_ptr<DictionaryMethod> method(std::string_view id) const;

private:
    std::string id_;
    std::string title_;
    std::string publisher_;
    std::vector<std::shared_ptr<DictionaryMethod>> methods_;
    std::set<std::string> tags_;
    int32_t offlineDataState_ = notDownloaded;
    bool autoDownload_ = false;
    std::string downloadFailure_;
    uint64_t revision_ = 0;
};

// The download state and the automatic-download flag are not written; a record read back is
// "not downloaded" and not downloaded automatically.
void to_json(nlohmann::json& json, const Dictionary& dictionary);
void from_json(const nlohmann::json& json, std::shared_ptr<Dictionary>& dictionary);
// An object with one member per record, named by its id. Reading takes every element of an
// object or array (the member names are not read) and nothing from null.
void to_json(nlohmann::json& json, const std::vector<std::shared_ptr<Dictionary>>& dictionaries);
void from_json(const nlohmann::json& json, std::vector<std::shared_ptr<Dictionary>>& dictionaries);

// "dictionaries.json": one member per entry of the map, named by its key. Written whole under a
// temporary name and renamed into place, so a reader never sees half a file.
void writeDictionariesFile(const std::filesystem::path& path,
                           const std::map<std::string, std::shared_ptr<Dictionary>>& dictionaries);
// The records of the file in its order; none when the file does not exist. Throws when it cannot
// be read or has the wrong shape. Text after the first JSON value is ignored.
std::vector<std::shared_ptr<Dictionary>> readDictionariesFile(const std::filesystem::path& path);

} // namespace vx7::app
