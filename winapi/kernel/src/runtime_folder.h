#pragma once

// Folders of the stand-in's sockets and lock files, private to the user.

#include <filesystem>

namespace winapi::detail {

// The runtime folder (see winapi/locations.h), made private to the user (0700); empty when it
// cannot be made or belongs to someone else.
std::filesystem::path privateRuntimeFolder();
// A subfolder of it, each level private to the user; empty on failure.
std::filesystem::path privateRuntimeSubfolder(const std::filesystem::path& relative);

} // namespace winapi::detail
