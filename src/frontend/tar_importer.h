#pragma once

#include <cstdint>
#include <span>

namespace vx7::frontend {

class Router;

// Registers one static route per regular file of an inflated ustar archive.
class TarImporter {
public:
    // Throws std::domain_error "Invalid TAR magic" / "Invalid TAR entry size", and the
    // std::stoull errors for a size field without octal digits.
    void import(Router& router, std::span<const uint8_t> archive);
};

} // namespace vx7::frontend
