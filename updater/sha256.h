#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>

namespace vx7::updater {

using Digest = std::array<uint8_t, 32>;

// SHA-256 through the system's cryptography provider, fed piece by piece as the bytes come; a
// provider failure throws std::system_error.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const uint8_t> data);
    // The digest of everything added; the object is spent.
    Digest finish();

private:
    void* provider_ = nullptr;
    void* hash_ = nullptr;
};

// In pieces of at most 65536 bytes, so that a stop request is seen soon ("Operation cancelled").
Digest sha256(std::span<const uint8_t> data, std::stop_token stop);

} // namespace vx7::updater
