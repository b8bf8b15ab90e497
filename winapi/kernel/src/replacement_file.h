#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace winapi::detail {

enum class Existing { replace, keep };

// Writes the file whole or not at all, the one way the stand-in stores a file: a temporary
// beside it, created exclusively under a name of its own (never following a link), written and
// flushed to disk, then renamed into place and the folder flushed. A reader sees the old or the
// new contents, never a mix; a temporary that a crash left behind never stands in the way. With
// Existing::keep a file already there wins (EEXIST). Returns 0 or an errno value.
int writeReplacementFile(const std::filesystem::path& file, std::string_view contents, mode_t mode = 0600,
                         Existing existing = Existing::replace);

} // namespace winapi::detail
