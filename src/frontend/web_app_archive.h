#pragma once

#include <cstdint>
#include <span>

namespace vx7::frontend {

// The gzip-compressed ustar archive of the web application built into the program.
std::span<const uint8_t> webAppArchive();

} // namespace vx7::frontend
