#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx7::util {

// Makes the rotating file logger "Global" the default logger. A failure of the logging library
// is written to standard error and the program goes on.
void initializeLogging(const std::filesystem::path& path);

// The text with every control character written as an escape (a line break as \n, ESC as \x1b,
// NEL as \u0085), so that it stays on one line: C0 controls, DEL, C1 controls and the Unicode line
// and paragraph separators. Everything else, invalid UTF-8 included, is kept byte for byte.
std::string escapeControlCharacters(std::string_view text);

} // namespace vx7::util
