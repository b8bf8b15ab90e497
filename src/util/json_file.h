#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::util {

// The value as a stored file of the program holds it (compact for a negative indent): a text in
// it that is not well-formed UTF-8 (from outside: a page's search, a downloaded dictionary's
// names) is written with U+FFFD in place of each ill-formed part (replaceIllFormedUtf8), with a
// log line naming `what`, so that one such text never keeps the rest from being stored.
std::string storableJsonText(const nlohmann::json& value, std::string_view what, int indent = -1);

// Writes the value as the program's JSON files are written: indent 2, characters outside ASCII
// as they are (storableJsonText), CR LF line breaks, no line break at the end; atomically (see
// AtomicFile), so that a failed write leaves the file as it was.
void writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value);
// Reads the first JSON value of the file; text after it is ignored. Throws when the file cannot
// be opened or holds no JSON value.
nlohmann::json readJsonFile(const std::filesystem::path& path);

} // namespace vx7::util
