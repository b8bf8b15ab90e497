/*
 * Works out the folders for configuration, data, state, runtime files and autostart entries, and
 * creates them on request. When an override root is configured, it replaces every location with a
 * fixed layout beneath it. Otherwise the XDG variables are used when they hold absolute paths,
 * with defaults under $HOME or fixed system paths as the fallback. An empty path means no location
 * was found; derived folders pass it on unchanged until ensureFolder reports it as an error.
 */
#include "winapi/locations.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "winapi/src/configuration.h"

namespace winapi::locations {

namespace fs = std::filesystem;

namespace {

// Relative or empty values count as unset, so a relative path in the environment never leads to a
// folder under the working directory.
std::optional<fs::path> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path path(value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

// An XDG base folder: the variable when it holds an absolute path, else the default under $HOME.
fs::path xdgFolder(const char* variable, const char* underHome)
{
    if (auto path = absoluteVariable(variable)) {
        return *path;
    }
    if (auto home = absoluteVariable("HOME")) {
        return *home / underHome;
    }
    // When neither variable is usable, the result is the empty path, which callers pass on rather
    // than using it to build a relative folder.
    return {};
}

} // namespace

std::optional<fs::path> overrideRoot()
{
    return detail::configuration().root;
}

fs::path userConfigHome()
{
    if (auto root = overrideRoot()) {
        return *root / "user" / "config";
    }
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

fs::path userDataHome()
{
    if (auto root = overrideRoot()) {
        return *root / "user" / "data";
    }
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

fs::path userStateFolder()
{
    auto config = userConfigHome();
    // The empty path stays empty, because appending to it would produce a relative name.
    return config.empty() ? fs::path() : config / "vx7-winapi";
}

fs::path machineStateFolder()
{
    if (auto root = overrideRoot()) {
        return *root / "machine" / "vx7-winapi";
    }
    return "/var/lib/vx7-winapi";
}

fs::path programDataFolder()
{
    if (auto root = overrideRoot()) {
        return *root / "machine" / "ProgramData";
    }
    return "/var/lib";
}

fs::path runtimeFolder()
{
    if (auto root = overrideRoot()) {
        return *root / "runtime";
    }
    if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) {
        return *runtime / "vx7-winapi";
    }
    // Never a name in a shared folder, which another user could take first: the user's cache.
    auto cache = xdgFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? fs::path() : cache / "vx7-winapi-runtime";
}

fs::path userAutostartFolder()
{
    auto config = userConfigHome();
    return config.empty() ? fs::path() : config / "autostart";
}

fs::path systemAutostartFolder()
{
    if (auto root = overrideRoot()) {
        return *root / "machine" / "xdg" / "autostart";
    }
    // The first entry of $XDG_CONFIG_DIRS is the most important one.
    fs::path first = "/etc/xdg";
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr && *dirs != '\0') {
        std::string all(dirs);
        // Only the part before the first colon is used. A relative first entry keeps the default:
        // "etc/xdg:/opt/xdg" still gives /etc/xdg/autostart.
        fs::path candidate = all.substr(0, all.find(':'));
        if (candidate.is_absolute()) {
            first = candidate;
        }
    }
    return first / "autostart";
}

std::error_code ensureFolder(const fs::path& folder, fs::perms mode, bool privateToUser)
{
    if (folder.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    std::error_code error;
    if (folder.has_parent_path()) {
        // Parent folders get default permissions; only the last folder receives the requested
        // mode.
        fs::create_directories(folder.parent_path(), error);
        if (error) {
            return error;
        }
    }
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0) {
        // The process umask may have taken bits away.
        ::chmod(folder.c_str(), static_cast<mode_t>(mode));
        return {};
    }
    // An existing entry is accepted only after checks: it must be a real folder (lstat does not
    // follow a link). When it is private, it must also be owned by the effective user and grant
    // nothing to group or others.
    if (errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return {errno, std::generic_category()};
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    if (privateToUser && (status.st_uid != geteuid() || (status.st_mode & 077) != 0)) {
        return std::make_error_code(std::errc::permission_denied);
    }
    return {};
}

} // namespace winapi::locations
