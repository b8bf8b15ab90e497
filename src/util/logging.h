#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// The lines' escaping (escapeControlCharacters), for callers that escape a value themselves.
#include "src/util/control_characters/control_characters.h"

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

} // namespace vx7::util
