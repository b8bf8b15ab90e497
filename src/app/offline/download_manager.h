#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/app/offline/async_mutex.h"
#include "src/util/lazy.h"

namespace vx7::app {
class TerminationFlag;
}

namespace vx7::app::offline {

// Fetches offline dictionary files one transfer at a time, in the order asked for, with at most
// one queued download per dictionary. A file is checked as a dictionary before it takes the
// place of its revision, so a failed or wrong download leaves what is installed untouched.
class DownloadManager {
public:
    explicit DownloadManager(const TerminationFlag& app);
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // True once the file of that revision holds the checked download; false when a download of
    // the dictionary was already queued, or when cancelAll ran before its turn came. Throws on
    // failure.
    lazy<bool> download(std::string dictionaryId, int revision, std::string url);
    // Drops every queued download; a transfer under way ends with an error instead of a file.
    void cancelAll();
    // Whether a download of the dictionary is queued or under way and not cancelled.
    bool isPending(const std::string& dictionaryId) const;

private:
    struct State {
        explicit State(const TerminationFlag& app) : app(app) {}

        // Claims the dictionary for a new download; false when one is pending already.
        bool accept(const std::string& dictionaryId, int revision, int& snapshot);
        bool isCancelled(int snapshot);
        // Ends a download's claim unless cancelAll dropped it; true when it was cancelled.
        bool release(const std::string& dictionaryId, int snapshot);

        AsyncMutex transferMutex;
        std::mutex stateMutex;
        // Dictionary id to revision of every download accepted in this generation.
        std::map<std::string, int> pending;
        int generation = 0;
        const TerminationFlag& app;
    };

    static lazy<bool> download(std::string dictionaryId, int revision, std::string url,
                               std::shared_ptr<State> state);

    std::shared_ptr<State> state;
};

} // namespace vx7::app::offline
