#pragma once

// A stored file that can no longer be read is kept aside, never deleted, so that the program
// can start afresh and the user (or support) still has the old contents.

#include <filesystem>
#include <string_view>

namespace winapi::detail {

// Renames the file to "<name>.damaged-<UTC time>" beside it and says so on standard error, with
// `what` telling what the file was. Returns the new path; empty when the file could not be moved.
std::filesystem::path keepDamagedFile(const std::filesystem::path& file, std::string_view what);

} // namespace winapi::detail
