#include "src/frontend/tar_importer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "src/frontend/router.h"
#include "src/frontend/static_route.h"

namespace vx7::frontend {

namespace {

constexpr std::size_t blockSize = 512;

std::string routePath(std::string_view name)
{
    if (name.starts_with("./")) {
        return std::string(name.substr(1));
    }
    if (name.starts_with('/')) {
        return std::string(name);
    }
    return "/" + std::string(name);
}

// The size field as stoull reads it in base 8, with the texts the importer's callers expect
// (the library's own text is only "stoull").
std::size_t entrySize(std::string_view field)
{
    try {
        return std::stoull(std::string(field), nullptr, 8);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoull argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoull argument out of range");
    }
}

} // namespace

void TarImporter::import(Router& router, std::span<const uint8_t> archive)
{
    forEachFile(archive, [&](std::string_view name, std::span<const uint8_t> data) {
        router.addRoute(routePath(name), makeStaticRoute(std::string(name), {data.begin(), data.end()}));
    });
}

void TarImporter::forEachFile(std::span<const uint8_t> archive, const FileVisitor& visit)
{
    std::size_t offset = 0;
    while (archive.size() - offset >= blockSize) {
        auto header = archive.subspan(offset, blockSize);
        if (std::all_of(header.begin(), header.end(), [](uint8_t byte) { return byte == 0; })) {
            return;
        }
        auto text = [&](std::size_t at, std::size_t length) {
            return std::string_view(reinterpret_cast<const char*>(header.data()) + at, length);
        };
        if (text(257, 6) != std::string_view("ustar\0", 6) || text(263, 2) != "00") {
            throw std::domain_error("Invalid TAR magic");
        }
        std::size_t size = entrySize(text(124, 11));
        // Compared before any arithmetic, so a huge size cannot wrap the offset.
        if (size > archive.size() - offset - blockSize) {
            throw std::domain_error("Invalid TAR entry size");
        }
        char type = static_cast<char>(header[156]);
        if (header[99] == 0 && (type == '0' || type == '\0')) {
            auto name = text(0, 100);
            name = name.substr(0, name.find('\0'));
            visit(name, archive.subspan(offset + blockSize, size));
        }
        auto next = offset + blockSize + size;
        offset = std::min(archive.size(), (next + blockSize - 1) / blockSize * blockSize);
    }
}

} // namespace vx7::frontend
