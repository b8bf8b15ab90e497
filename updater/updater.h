#pragma once

// The update service's work: check the manifest, install a newer package, remove other
// versions, wait; until told to stop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "updater/http_client.h"
#include "updater/logger.h"
#include "updater/version.h"

namespace vx7::updater {

inline constexpr std::string_view manifestAddress = "https://www.valmerik.com/vx7/update.json";

class Updater {
public:
    explicit Updater(Logger& logger, std::string manifestUrl = std::string(manifestAddress));

    // Cycles until a stop is requested; returns 0.
    int run(std::stop_token stop);

    void checkForUpdates(std::stop_token stop);
    void removeOldUpdates(std::stop_token stop);

    static Version installedVersion();
    static void writeInstalledVersion(const Version& version, std::u16string_view executable);
    static std::optional<uint32_t> readSetting(std::u16string_view name);
    static bool isDisabled();
    static uint32_t updateInterval();

    static std::filesystem::path updatesDirectory();
    static std::filesystem::path versionDirectory(const Version& version);

private:
    Logger& logger;
    HttpClient http;
    std::string manifestUrl;
};

} // namespace vx7::updater
