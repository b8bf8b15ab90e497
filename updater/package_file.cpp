/*
 * Keeps a downloaded package in an owner-only file that the constructor creates and unlinks at
 * once, so the descriptor is the only way to reach it. write appends and counts the bytes. reader
 * hands back a callback that reads them again with pread from its own offset.
 */
#include "updater/package_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vx7::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t readPieceSize = 65536;

[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

PackageFile::PackageFile(const fs::path& folder, const Version& version)
{
    fs::create_directories(folder);
    auto path = folder / ("." + version.toString() + ".download");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL refuses a name that exists and O_NOFOLLOW refuses a symbolic link there, so the retry
    // after unlink can only open a file this call created.
    if (fd_ < 0 && errno == EEXIST) {
        // Left by a process that ended between making it and removing it.
        ::unlink(path.c_str());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) {
        throwErrno("Cannot create the package file");
    }
    ::unlink(path.c_str());
}

PackageFile::~PackageFile()
{
    ::close(fd_);
}

void PackageFile::write(std::span<const uint8_t> data)
{
    while (!data.empty()) {
        auto written = ::write(fd_, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throwErrno("Cannot write the package file");
        }
        // A short write moves the span past what was taken, so the loop sends only the rest; size_
        // counts only the bytes that were written.
        data = data.subspan(static_cast<std::size_t>(written));
        size_ += static_cast<uint64_t>(written);
    }
}

CompressedInput PackageFile::reader()
{
    buffer_.resize(readPieceSize);
    // Each call reads up to 65536 bytes into buffer_ and returns an empty span at end of file; the
    // span is valid only until the next call.
    return [this, offset = uint64_t{0}]() mutable {
        for (;;) {
            auto read = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read < 0) {
                throwErrno("Cannot read the package file");
            }
            offset += static_cast<uint64_t>(read);
            return std::span<const uint8_t>(buffer_.data(), static_cast<std::size_t>(read));
        }
    };
}

} // namespace vx7::updater
