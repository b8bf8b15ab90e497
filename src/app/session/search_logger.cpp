#include "src/app/session/search_logger.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/app/session/json_input.h"
#include "src/platform/platform.h"
#include "src/util/atomic_file.h"
#include "src/util/control_characters/control_characters.h"
#include "src/util/json_file.h"

namespace vx7::app::session {

namespace {

constexpr std::string_view epochTime = "1970-01-01T00:00:00+0000";

std::string readWholeFile(const std::filesystem::path& path)
{
    auto size = std::filesystem::file_size(path);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error(fmt::format("Error opening file {}: {}", path.string(), std::strerror(errno)));
    }
    std::string bytes(size, '\0');
    if (!stream.read(bytes.data(), static_cast<std::streamsize>(size))) {
        throw std::runtime_error(fmt::format("Error reading file {}", path.string()));
    }
    return bytes;
}

} // namespace

void to_json(nlohmann::json& json, const SearchEntry& entry)
{
    json = nlohmann::json{{"isoTime", entry.isoTime}, {"methodIds", entry.methodIds}, {"word", entry.word}};
}

void from_json(const nlohmann::json& json, SearchEntry& entry)
{
    entry.word = json.contains("word") ? json.at("word").get<std::string>() : std::string();
    entry.isoTime = json.contains("isoTime") ? json.at("isoTime").get<std::string>() : std::string(epochTime);
    entry.methodIds = json.contains("methodIds") ? json.at("methodIds").get<std::vector<std::string>>()
                                                 : std::vector<std::string>();
}

std::string formatIsoTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // The stored form counts 100-nanosecond ticks; the library prints no fraction of its own.
    auto seconds = floor<std::chrono::seconds>(time);
    auto ticks = duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(time - seconds).count();
    auto days = floor<std::chrono::days>(seconds);
    year_month_day date{days};
    hh_mm_ss clock{seconds - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}+0000", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), ticks);
}

SearchLogger::SearchLogger()
{
    try {
        load();
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Loading search log failed with error: {}", e.what());
    } catch (...) {
        SPDLOG_ERROR("Loading search log failed with unknown error");
    }
}

SearchLogger::~SearchLogger()
{
    if (entries.empty()) {
        return;
    }
    try {
        save();
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Saving search log failed with error: {}", e.what());
    } catch (...) {
        SPDLOG_ERROR("Saving search log failed with error: unknown error");
    }
}

void SearchLogger::log(std::string word, std::vector<std::string> methodIds)
{
    // The page may send any bytes. The entry is kept as JSON can hold it, so that it is stored
    // and told to the service beside the others instead of failing them.
    word = util::replaceIllFormedUtf8(word);
    for (auto& id : methodIds) {
        id = util::replaceIllFormedUtf8(id);
    }
    auto time = formatIsoTime(std::chrono::system_clock::now());
    // Also a loaded log that is longer is cut down here, oldest first.
    while (entries.size() >= capacity) {
        entries.pop_front();
    }
    entries.push_back({std::move(word), std::move(time), std::move(methodIds)});
}

lazy<nlohmann::json> SearchLogger::getLog()
{
    if (entries.empty()) {
        co_return nullptr;
    }
    nlohmann::json log = nlohmann::json::array();
    for (const auto& entry : entries) {
        log.push_back(entry);
    }
    co_return log;
}

void SearchLogger::clear()
{
    entries.clear();
    std::error_code error;
    std::filesystem::remove(filePath(), error);
    if (error) {
        SPDLOG_ERROR("Writing data failed with error: {} - {}", error.message(), error.value());
    }
}

std::filesystem::path SearchLogger::filePath()
{
    return platform::dataDirectory() / "data.dat";
}

void SearchLogger::load()
{
    auto path = filePath();
    if (!std::filesystem::exists(path.parent_path())) {
        return;
    }
    auto text = platform::unprotectString(readWholeFile(path));
    auto json = parseJsonInput(text);
    if (!json.is_array()) {
        throw std::runtime_error(fmt::format("The search log is a JSON {}, not an array", json.type_name()));
    }
    std::deque<SearchEntry> loaded;
    for (const auto& element : json) {
        loaded.push_back(element.get<SearchEntry>());
    }
    entries = std::move(loaded);
}

void SearchLogger::save()
{
    nlohmann::json log = nlohmann::json::array();
    for (const auto& entry : entries) {
        log.push_back(entry);
    }
    auto protectedText = platform::protectString(util::storableJsonText(log, "The search log"));
    // Written aside and renamed, so that a failed save keeps the previous file whole.
    util::writeFileAtomically(filePath(), std::span(reinterpret_cast<const uint8_t*>(protectedText.data()),
                                                    protectedText.size()));
}

} // namespace vx7::app::session
