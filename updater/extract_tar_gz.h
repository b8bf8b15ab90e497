#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>

namespace vx7::updater {

// Unpacks a gzip-compressed POSIX ustar archive of regular files and folders into the target
// folder. The files are written to a folder beside the target and moved into place once the
// archive is complete, so a failure or a stop leaves no target folder (and replaces none).
// Entry names that are absolute, carry a drive or have a ".." part are refused ("Invalid TAR
// entry name: {}"); files keep their mode bits masked with 0755.
void extractTarGz(std::span<const uint8_t> package, const std::filesystem::path& target, std::stop_token stop);

} // namespace vx7::updater
