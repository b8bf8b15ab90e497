#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

namespace vx7::util {

// Makes the rotating file logger "Global" the default logger. A failure of the logging library
// is written to standard error and the program goes on.
void initializeLogging(const std::filesystem::path& path);

// A logger over the sink whose lines never show a text hidden from the log (HiddenFromLog),
// whichever sink writes them; the program's logger is one.
std::shared_ptr<spdlog::logger> makeLogger(std::string name, std::shared_ptr<spdlog::sinks::sink> sink);

// The text with every control character written as an escape (a line break as \n, ESC as \x1b,
// NEL as \u0085), so that it stays on one line: C0 controls, DEL, C1 controls and the Unicode line
// and paragraph separators. Everything else, invalid UTF-8 included, is kept byte for byte.
std::string escapeControlCharacters(std::string_view text);

} // namespace vx7::util
