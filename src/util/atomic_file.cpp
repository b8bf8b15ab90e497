#include "src/util/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx7::util {

namespace {

// Makes a rename in the folder survive a crash; failures only cost that guarantee.
void syncFolder(const std::filesystem::path& folder) noexcept
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A leading point and a suffix keep the name out of every scan for the target's kind of file.
constexpr std::string_view temporarySuffix = ".tmp-XXXXXX";

bool isTemporaryName(std::string_view name)
{
    auto suffix = name.rfind(temporarySuffix.substr(0, 5));
    return name.starts_with('.') && suffix != std::string_view::npos && suffix > 1
        && name.size() - suffix == temporarySuffix.size();
}

// Whether the target already is what a rewrite would leave: a file of this user's own, readable
// by it alone, under one name, holding exactly these bytes. A start rewrites the same lists each
// time, and skipping spares it the flushes to the disk.
bool holdsAlready(const std::filesystem::path& target, std::span<const uint8_t> data)
{
    // Not blocking: a pipe put in the target's place must not hold the writer at the open.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                (status.st_mode & 07777) == 0600 && status.st_nlink == 1 &&
                static_cast<uint64_t>(status.st_size) == data.size();
    uint8_t chunk[65536];
    for (std::size_t done = 0; same && done < data.size();) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, data.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        same = n > 0 && std::memcmp(chunk, data.data() + done, static_cast<std::size_t>(n)) == 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return same;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open()
{
    auto folder = target_.parent_path();
    std::error_code ignored;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);
    }
    std::string name = target_.filename().string();
    name.insert(0, 1, '.');
    name.append(temporarySuffix);
    std::string pattern = (folder / name).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    temporary_ = pattern;
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) {
        int error = errno;
        ::close(fd);
        discard();
        errno = error;
        return false;
    }
    return true;
}

bool AtomicFile::write(std::span<const uint8_t> data)
{
    errno = 0;
    return file_ != nullptr && !data.empty() && std::fwrite(data.data(), data.size(), 1, file_) == 1;
}

bool AtomicFile::flush()
{
    return file_ != nullptr && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
}

bool AtomicFile::close()
{
    if (file_ == nullptr) {
        return true;
    }
    bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

void AtomicFile::commit()
{
    close();
    std::filesystem::rename(temporary_, target_);
    committed_ = true;
    syncFolder(target_.parent_path());
}

void AtomicFile::discard() noexcept
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
    temporary_.clear();
}

void AtomicFile::removeLeftovers(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code ignored;
        if (isTemporaryName(entries->path().filename().string()) && entries->is_regular_file(ignored)) {
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> data)
{
    if (holdsAlready(path, data)) {
        return;
    }
    AtomicFile file(path);
    auto fail = [&](const char* what) {
        throw std::system_error(errno, std::generic_category(), what + path.string());
    };
    if (!file.open()) {
        fail("Cannot create a temporary file for ");
    }
    if (!data.empty() && !file.write(data)) {
        fail("Cannot write ");
    }
    if (!file.flush() || !file.close()) {
        fail("Cannot flush ");
    }
    file.commit();
}

} // namespace vx7::util
