#pragma once

// The XDG autostart entries that stand for the ways a Windows program starts with the user's
// session: a value of the Run key and the package's startup task. An entry starts one program,
// and shows the name, icon and window class that the running program's own desktop entry gives
// ("<name>.desktop" beside its executable, else in the desktop's applications folders), so that
// the desktop's session settings show it as its menu does.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winapi::detail {

// The lines of a desktop entry's main group ("[Desktop Entry]"), or nothing when the file cannot
// be read.
std::optional<std::vector<std::string>> readMainGroup(const std::filesystem::path& desktopEntry);

// Whether `id` can name an entry: a plain file name, without "/" or NUL, not "." or "..".
bool isAutostartEntryName(const std::string& id);

// The entry "<id>.desktop" in the folder.
std::filesystem::path autostartEntryPath(const std::filesystem::path& folder, const std::string& id);

// Writes the entry, starting `program` with no argument, and only while it exists (TryExec); 0
// or an errno value. Without a desktop
// entry of the running program, the entry is named `id` and has no icon.
int writeAutostartEntry(const std::filesystem::path& entry, const std::string& id, const std::string& program);

// Removes the entry; 0 when it is gone (or was not there), else an errno value.
int removeAutostartEntry(const std::filesystem::path& entry);

} // namespace winapi::detail
