#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/util/lazy.h"

namespace vx7::app::session {

// One search made while offline.
struct SearchEntry {
    std::string word;
    std::string isoTime;
    std::vector<std::string> methodIds;
};

void to_json(nlohmann::json& json, const SearchEntry& entry);
// Lenient: a missing member gives its empty value (the epoch for the time).
void from_json(const nlohmann::json& json, SearchEntry& entry);

// "2025-03-02T14:03:07.2500000+0000": UTC with seven digits of fraction.
std::string formatIsoTime(std::chrono::system_clock::time_point time);

// The searches made while offline, kept protected in "data.dat" of the data directory between
// runs so that they can be reported to the service later. Used on the main thread only.
class SearchLogger {
public:
    // The log holds at most this many entries once `log` has run.
    static constexpr std::size_t capacity = 1000;

    // Loads the stored log; a failure is logged and leaves the log empty.
    SearchLogger();
    // Saves the log when it holds entries; a failure is logged.
    ~SearchLogger();
    SearchLogger(const SearchLogger&) = delete;
    SearchLogger& operator=(const SearchLogger&) = delete;

    // A text that is not UTF-8 is kept with U+FFFD in place of each ill-formed part; NUL stays.
    void log(std::string word, std::vector<std::string> methodIds);
    // The entries as a JSON array, oldest first; null when there are none.
    lazy<nlohmann::json> getLog();
    // Empties the log and removes the stored file.
    void clear();
    std::size_t size() const { return entries.size(); }

    static std::filesystem::path filePath();

private:
    void load();
    void save();

    std::deque<SearchEntry> entries;
};

} // namespace vx7::app::session
