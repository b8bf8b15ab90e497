#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>

namespace vx7::updater {

using Digest = std::array<uint8_t, 32>;

// Through the system's cryptography provider, in chunks of at most 65536 bytes so that a stop
// request is seen soon ("Operation cancelled"); a provider failure throws std::system_error.
Digest sha256(std::span<const uint8_t> data, std::stop_token stop);

} // namespace vx7::updater
