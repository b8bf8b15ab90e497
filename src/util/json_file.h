#pragma once

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

namespace vx7::util {

// Writes the value as the program's JSON files are written: indent 2, characters outside ASCII
// as they are, CR LF line breaks, no line break at the end; atomically (see AtomicFile).
void writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value);
// Reads the first JSON value of the file; text after it is ignored. Throws when the file cannot
// be opened or holds no JSON value.
nlohmann::json readJsonFile(const std::filesystem::path& path);

} // namespace vx7::util
