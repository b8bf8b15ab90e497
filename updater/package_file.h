#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "updater/gzip_reader.h"
#include "updater/version.h"

namespace vx7::updater {

// Where a package is written as it arrives, so that the service's memory does not grow with it:
// a file made exclusively, readable by its owner only, in the folder of the versions
// (".<version>.download"), and removed from the folder as soon as it is made. Only this object
// reaches it, and it is gone with its descriptor, whatever ends the download: a failure, a stop,
// a killed or crashed process.
class PackageFile {
public:
    // Throws std::system_error when the folder or the file cannot be made.
    PackageFile(const std::filesystem::path& folder, const Version& version);
    ~PackageFile();
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    // Appends; throws std::system_error (a full disk, say).
    void write(std::span<const uint8_t> data);
    uint64_t size() const { return size_; }

    // The bytes written, from the first, piece by piece.
    CompressedInput reader();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
};

} // namespace vx7::updater
