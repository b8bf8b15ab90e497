#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winapi::detail {

// The stand-in's settings from the environment: VX7_WINAPI_ROOT (the folder every location
// resolves under) and VX7_WINAPI_HOST_MAP (origins sent elsewhere). Read once, at first use;
// tests change them through winapi/testing while other threads read them, never through the
// environment.
struct Configuration {
    std::optional<std::filesystem::path> root;
    std::string hostMap;
};

Configuration configuration();
void setConfiguration(Configuration configuration);

// Whether the settings were changed after they were read; safe in a signal handler.
bool configurationChanged();

// The environment for a child that inherits this process's: the process's own, with the
// configuration's variables as they stand now.
std::vector<std::string> inheritedEnvironment();

} // namespace winapi::detail
