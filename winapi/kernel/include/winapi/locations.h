#pragma once

// Where the stand-in keeps its files. When the environment variable VX7_WINAPI_ROOT names a
// folder, every location resolves under it, so that a test or a demo runs isolated from the
// user's real files; otherwise the usual places of a Linux desktop are used.

#include <filesystem>
#include <optional>
#include <system_error>

namespace winapi::locations {

// The folder named by VX7_WINAPI_ROOT, when it is set and not empty.
std::optional<std::filesystem::path> overrideRoot();

// The user's configuration and data folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME, or their defaults
// under $HOME); empty when neither the variable nor $HOME gives an absolute path.
std::filesystem::path userConfigHome();
std::filesystem::path userDataHome();

// The stand-in's own per-user files (user registry hive, data-protection key).
std::filesystem::path userStateFolder();
// The stand-in's machine-wide files (machine registry hive).
std::filesystem::path machineStateFolder();
// The machine-wide application data folder.
std::filesystem::path programDataFolder();
// Per-user runtime files (sockets, locks): under $XDG_RUNTIME_DIR, else under the user's cache
// folder ($XDG_CACHE_HOME or ~/.cache); empty when neither gives an absolute path.
std::filesystem::path runtimeFolder();
// Where the desktop looks for autostart entries of the user and of the whole machine.
std::filesystem::path userAutostartFolder();
std::filesystem::path systemAutostartFolder();

// Creates the folder and its missing parents; the folder itself gets the given mode. A folder
// that exists must belong to the current user and, when `privateToUser`, be closed to others.
std::error_code ensureFolder(const std::filesystem::path& folder, std::filesystem::perms mode,
                             bool privateToUser);

} // namespace winapi::locations
