#include "winapi/src/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace winapi::detail {

namespace fs = std::filesystem;

namespace {

fs::path absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return {};
    }
    fs::path path(value);
    return path.is_absolute() ? path : fs::path();
}

fs::path runtimeRoot()
{
    if (const char* root = std::getenv("VX7_WINAPI_ROOT"); root && *root) {
        return fs::absolute(root) / "runtime";
    }
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime / "vx7-winapi";
    }
    auto temporary = absoluteVariable("TMPDIR");
    return (temporary.empty() ? fs::path("/tmp") : temporary) / ("vx7-winapi-" + std::to_string(geteuid()));
}

// Makes the folder (parents as needed); an existing one must be a real folder of this user that
// nobody else can enter.
bool ensurePrivate(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
        && (status.st_mode & 077) == 0;
}

} // namespace

fs::path privateRuntimeFolder()
{
    auto folder = runtimeRoot();
    return ensurePrivate(folder) ? folder : fs::path();
}

fs::path privateRuntimeSubfolder(const fs::path& relative)
{
    auto folder = privateRuntimeFolder();
    if (folder.empty()) {
        return {};
    }
    for (const auto& part : relative) {
        folder /= part;
        if (!ensurePrivate(folder)) {
            return {};
        }
    }
    return folder;
}

} // namespace winapi::detail
