#pragma once

// The update manifest: what the maker's web site offers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.h"

namespace vx7::updater {

struct Manifest {
    Version version;
    std::string url;
    // The package's length; nothing when the number lies outside the 32-bit range, so that no
    // download can match it.
    std::optional<int32_t> size;
    std::vector<uint8_t> checksum;
};

// Reads "version", "url", "size" and "checksum" in that order; throws the JSON library's errors
// for text that is not JSON (also arrays and objects nested more than 128 deep) and for missing
// or wrong-typed keys, and the version's and the checksum's own errors.
Manifest parseManifest(std::string_view body);

} // namespace vx7::updater
