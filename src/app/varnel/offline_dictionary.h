#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// A dictionary that the service offers for download and offline use.
class OfflineDictionary {
public:
    OfflineDictionary() = default;
    OfflineDictionary(std::string_view dictId, std::string_view url, int revision, bool autoDownload)
        : dictId_(dictId), url_(url), revision_(revision), autoDownload_(autoDownload)
    {
    }

    std::string_view dictId() const { return dictId_; }
    // The address of the dictionary's database file.
    std::string_view url() const { return url_; }
    int revision() const { return revision_; }
    bool autoDownload() const { return autoDownload_; }

private:
    std::string dictId_;
    std::string url_;
    int revision_ = 0;
    bool autoDownload_ = false;
};

void from_json(const nlohmann::json& json, OfflineDictionary& dictionary);

} // namespace vx7::app::varnel
