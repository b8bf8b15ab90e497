#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace vx7::bootstrapper {

// Where the updater records the installed version.
inline constexpr std::u16string_view registryKey = u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper";
inline constexpr std::u16string_view environmentVariable = u"VX7_BOOTSTRAPPER_PATH";
// The command line that asks for the version of the program that would start.
inline constexpr std::u16string_view versionQuery = u"--version";

// Starts the candidate with the launcher's own command line; false with the last error when it
// could not be started. Without `exitCode` it does not wait; with it, it waits for the program
// to end and stores its exit code there.
bool launch(const std::u16string& candidate, std::u16string_view commandLine, DWORD* exitCode = nullptr);

// The installed version from the registry, then "vx7.exe" next to the launcher.
std::vector<std::u16string> candidates();
std::optional<std::u16string> registryPath();
std::u16string ownFolderExecutable();
std::u16string modulePath();

// The system's text for the error code, with its line end.
std::u16string systemMessage(DWORD error);

} // namespace vx7::bootstrapper
