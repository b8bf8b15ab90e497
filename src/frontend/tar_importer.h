#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vx7::frontend {

class Router;

// Registers one static route per regular file of an inflated ustar archive.
class TarImporter {
public:
    // Throws std::domain_error "Invalid TAR magic" / "Invalid TAR entry size", and the
    // std::stoull errors for a size field without octal digits.
    void import(Router& router, std::span<const uint8_t> archive);

    using FileVisitor = std::function<void(std::string_view name, std::span<const uint8_t> data)>;
    // Calls the visitor for each regular file, in archive order; throws as import does.
    static void forEachFile(std::span<const uint8_t> archive, const FileVisitor& visit);
};

} // namespace vx7::frontend
