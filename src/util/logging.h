#pragma once

#include <filesystem>

// The lines' escaping (escapeControlCharacters), for callers that escape a value themselves.
#include "src/util/control_characters/control_characters.h"

namespace vx7::util {

// Makes the rotating file logger "Global" the default logger. A failure of the logging library
// is written to standard error and the program goes on.
void initializeLogging(const std::filesystem::path& path);

} // namespace vx7::util
