#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>

#include "updater/gzip_reader.h"

namespace vx7::updater {

// Unpacks a gzip-compressed POSIX ustar archive of regular files and folders into the target
// folder. The files are written to a folder beside the target and moved into place once the
// archive is complete, so a failure or a stop leaves no target folder (and replaces none).
// Entry names that are absolute, carry a drive or have a ".." part are refused ("Invalid TAR
// entry name: {}"); files keep their mode bits masked with 0755. The archive ends at its first
// zero block, which a second block must follow, as the format has two at the end: one that stops
// after a single zero block fails with "Unexpected end of archive", however its reads fall. The
// rest of the gzip stream is then read to its end and checked (see GzipReader): the archive may
// run on over several gzip members, and a damaged, cut or missing trailer of any of them, or bytes
// after the last that begin no member, fail the extraction however the reads fall.
//
// An archive that would unpack to more than `maxUnpackedSize` bytes (headers and data, counted as
// declared, before any of an entry is written) fails with "The archive unpacks to more than {}
// bytes" and leaves nothing. `checkUnpacked`, when given, looks at the complete staging folder
// before it replaces the target; what it throws ends the extraction the same way.
using UnpackedCheck = std::function<void(const std::filesystem::path& folder)>;
void extractTarGz(CompressedInput package, const std::filesystem::path& target, std::stop_token stop,
                  uint64_t maxUnpackedSize, const UnpackedCheck& checkUnpacked = {});
// The package held in memory.
void extractTarGz(std::span<const uint8_t> package, const std::filesystem::path& target, std::stop_token stop,
                  uint64_t maxUnpackedSize, const UnpackedCheck& checkUnpacked = {});
// With the limit for a package of that size (unpackedSizeLimit).
void extractTarGz(std::span<const uint8_t> package, const std::filesystem::path& target, std::stop_token stop);

// What a package may unpack to: 50 times its size, and never less than 64 MiB, so that a small
// package with a few large files still fits while a compressed bomb is stopped early.
uint64_t unpackedSizeLimit(uint64_t packageSize);

} // namespace vx7::updater
