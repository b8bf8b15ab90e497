#include "winapi/src/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "winapi/src/descriptor.h"

namespace winapi::detail {

namespace {

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Writes of this process take turns, so the temporary's name need only tell processes apart:
// one already there was left by an earlier process of the same id, which ended.
std::mutex writing;

std::filesystem::path temporaryFor(const std::filesystem::path& file)
{
    auto name = file;
    name += "." + std::to_string(::getpid()) + ".new";
    return name;
}

// Temporaries of this file that processes which no longer exist left behind (killed while
// writing); a live process's temporary is never touched.
void removeLeftoverTemporaries(const std::filesystem::path& file)
{
    auto prefix = file.filename().string() + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator entries(file.parent_path().empty() ? "." : file.parent_path(), error);
         !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        auto name = entries->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".new")) {
            continue;
        }
        auto digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (::kill(static_cast<pid_t>(std::stol(digits)), 0) != 0 && errno == ESRCH) {
            ::unlink(entries->path().c_str());
        }
    }
}

int createTemporary(const std::filesystem::path& temporary, mode_t mode)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(temporary.c_str(), flags, mode);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) {
        fd = ::open(temporary.c_str(), flags, mode);
    }
    return fd;
}

} // namespace

int writeReplacementFile(const std::filesystem::path& file, std::string_view contents, mode_t mode, Existing existing)
{
    std::lock_guard lock(writing);
    removeLeftoverTemporaries(file);
    auto temporary = temporaryFor(file);
    int error = 0;
    {
        Descriptor fd(createTemporary(temporary, mode));
        if (fd.get() < 0) {
            return errno;
        }
        // The process umask may have taken bits away.
        if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), contents) || ::fsync(fd.get()) != 0) {
            error = errno;
        }
    }
    if (error == 0) {
        // link() refuses to replace, rename() replaces at once.
        int placed = existing == Existing::keep ? ::link(temporary.c_str(), file.c_str())
                                                : ::rename(temporary.c_str(), file.c_str());
        error = placed == 0 ? 0 : errno;
    }
    if (existing == Existing::keep || error != 0) {
        ::unlink(temporary.c_str());
    }
    if (error != 0) {
        return error;
    }
    Descriptor folder(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return 0;
}

} // namespace winapi::detail
