#pragma once

// The user's private folder for the stand-in's sockets and lock files.

#include <filesystem>

namespace winapi::detail {

// Under $VX7_WINAPI_ROOT/runtime when that variable names a folder, else $XDG_RUNTIME_DIR, else
// the temporary folder; empty when it cannot be made or is not private to the user.
std::filesystem::path privateRuntimeFolder();
// A subfolder of it, private to the user (0700); empty on failure.
std::filesystem::path privateRuntimeSubfolder(const std::filesystem::path& relative);

} // namespace winapi::detail
